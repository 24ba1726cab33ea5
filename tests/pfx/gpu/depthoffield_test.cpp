// The depth-of-field stage without drawing: the thin-lens model against values worked out in double
// precision from the lens formulas, the stored form of quantised factors, refused lenses, the obstruction,
// the edge qualities, the record's validation, and the levels the stage builds (sizes, result blur, taps and
// diameters per shape, work textures, blend factors, resize works, shared textures).
#include "PfxMemoryAllocator.h"
#include "TextureTestFixture.h"
#include "gpu/gpudepthoffield.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

using namespace PPFX;
using PfxTest::Capture;

namespace {

// Pi in double, so that degree conversions in the expected values keep more precision than the
// float stage they are checked against.
const double kPiDouble = 3.14159265358979323846;

// Each test holds at most one stage in m_dof. Tests that build a second stage release the first
// and null the pointer themselves, because Stage overwrites m_dof without releasing it.
class PfxDepthOfField : public PfxTest::TextureTest {
protected:
    void TearDown() override
    {
        // The stage is released before the base tear down runs. The pointer is nulled, so nothing
        // left behind points at the released stage.
        if (m_dof) m_dof->Release();
        m_dof = nullptr;
        PfxTest::TextureTest::TearDown();
    }

    // Defaults are a disc aperture, no edge quality flags, half-float work format and quantisation
    // bits of -1. The quantisation test shows that -1 takes the bit count from the format: 8 for
    // A8R8G8B8, 16 for A16B16G16R16 and none for the half-float format.
    static DEPTHOFFIELD_PARAM Param(uint32_t w, uint32_t h, int levels, int preset, int shape = EAPERTUREFM_DISC,
                                    uint32_t edge = 0, EGPU_FORMAT format = GPUFMT_A16B16G16R16F, int bits = -1)
    {
        // Members not set here keep the record's own defaults. For example,
        // m_bStepwiseSourceResize is set by callers after Param returns.
        DEPTHOFFIELD_PARAM p;
        p.m_uiWidth = w;
        p.m_uiHeight = h;
        p.m_nApertureFilterLevels = levels;
        p.m_iApertureLevelPreset = preset;
        p.m_eApertureFilter = shape;
        p.m_uiEdgeQualityFlags = edge;
        p.m_eApertureFilterFormat = format;
        p.m_iQuantizationBits = bits;
        return p;
    }

    // The stage on the device over a source frame buffer of the given size.
    CDepthOfField* Stage(uint32_t sw, uint32_t sh, const DEPTHOFFIELD_PARAM& p)
    {
        Util();
        // The source is kept in m_source, so a test can check whether level 0 uses it directly as
        // its source.
        m_source = MakeTexture(sw, sh, GPUFMT_A16B16G16R16F);
        // The name given here is appended to the class name: GetName then reports "CDepthOfField
        // test".
        m_dof = PFX_NEW("CDepthOfField") CDepthOfField("test");
        // The device must be initialised before Initialize builds the levels. EXPECT is used
        // rather than ASSERT because gtest's ASSERT cannot return a pointer, so the stage is
        // returned even when a step fails.
        EXPECT_EQ(m_dof->InitializeDevice(Gpu()), S_OK);
        EXPECT_EQ(m_dof->Initialize(m_source, p), S_OK);
        return m_dof;
    }

    CDepthOfField* m_dof = nullptr;
    CRenderTexture* m_source = nullptr;
};

// ---- lens -------------------------------------------------------------------------------------------------

struct LensCase {
    const char* what;
    // type picks the aperture mode and value is its f-number or diameter. k is the adaptive
    // exponent and baseFovDeg the base field of view in degrees (0 when not adaptive). L and b are
    // a reference distance and blur, with L of 0 meaning no reference.
    int type;
    double value, k, baseFovDeg, L, b;
};

TEST_F(PfxDepthOfField, ThinLensValuesMatchTheFormulas)
{
    CDepthOfField* dof = Stage(640, 360, Param(320, 180, 2, 0));
    EXPECT_STREQ(dof->GetName(), "CDepthOfField test");
    // h is the image height, s the focus distance and t the tangent of half the 40 degree vertical
    // field of view (about 0.36397).
    const double h = 0.024, s = 5.0, fov = 40.0 * kPiDouble / 180.0, t = std::tan(fov / 2.0);
    const LensCase cases[] = {
        {"f-number", EDOFAPP_FNUMBER, 2.8, 0, 0, 0, 0},
        {"diameter", EDOFAPP_DIAMETER, 0.005, 0, 0, 0, 0},
        {"adaptive f-number", EDOFAPP_FNUMBER_ADAPTIVE, 2.8, 0.5, 60, 0, 0},
        {"adaptive diameter", EDOFAPP_DIAMETER_ADAPTIVE, 0.005, 0.5, 60, 0, 0},
        {"reference blur behind", EDOFAPP_DIAMETER, 0.005, 0, 0, 20.0, 0.0002},
        {"reference blur in front", EDOFAPP_DIAMETER, 0.005, 0, 0, 2.0, 0.0002},
    };
    for (const LensCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(dof->SetLensParameters(0.1f, 1000.0f, float(t), 0, 0, float(s), float(h), float(c.value), c.type,
                                         float(c.k), float(c.baseFovDeg * kPiDouble / 180.0), float(c.L), float(c.b),
                                         0.0f),
                  S_OK);
        // The focal length is the one that images the field of view at focus distance s. With s =
        // 5: 5 * 0.024 / 2 / (0.36397 * 5 + 0.012) = 0.06 / 1.83185, about 0.032754.
        const double f = s * h / 2.0 / (t * s + h / 2.0);
        // The base focal length is the one for the base field of view at infinity. For 60 degrees:
        // 0.024 / (2 * tan 30°), about 0.020785.
        const double fBase = c.baseFovDeg > 0 ? h / (2.0 * std::tan(c.baseFovDeg * kPiDouble / 360.0)) : 0.0;
        double value = c.value;
        // With a reference distance, the aperture value is replaced by one derived from L, the
        // reference blur b, f, s and t. The divisor |L - s| makes both the behind and in-front
        // cases positive.
        if (c.L > 0) value = (c.L - f) * (s - f) * c.b * 2.0 * t / std::fabs(c.L - s);
        double N = 0, D = 0;
        if (c.type == EDOFAPP_FNUMBER) N = value;
        if (c.type == EDOFAPP_DIAMETER) D = value;
        // The adaptive modes scale by the focal-length ratio, about 0.032754 / 0.020785 = 1.5758.
        // With k = 0.5 the factor is its square root, about 1.2553, so f-number 2.8 becomes about
        // 3.515.
        if (c.type == EDOFAPP_FNUMBER_ADAPTIVE) N = value * std::pow(f / fBase, 1.0 - c.k);
        if (c.type == EDOFAPP_DIAMETER_ADAPTIVE) D = value * std::pow(f / fBase, c.k);
        // Whichever of N and D the mode left at 0 follows from D = f / N. For f-number 2.8 that
        // gives D = 0.032754 / 2.8, about 0.011698.
        if (D == 0) D = f / N;
        else N = f / D;
        // coc is the blur diameter of a point at infinity and c0 the permissible circle. For
        // f-number 2.8: coc = 0.032754 * 0.011698 / 4.967246, about 7.714e-5, and c0 is about
        // 6.667e-5.
        const double coc = f * D / (s - f), c0 = h / 360.0;
        // For f-number 2.8, H = 3.8316e-4 / 6.667e-5 + 0.0328, about 5.780. That is above s = 5,
        // so the far focus case below is finite.
        const double H = f * D / c0 + f, v = f * s / (s - f), Neff = N * s / (s - f);
        // The relative tolerance covers float against double. The absolute floor keeps values near
        // zero, such as a pinhole's blur, from needing an exact match.
        auto tol = [](double expected) { return std::fabs(expected) * 2e-5 + 1e-12; };
        EXPECT_NEAR(dof->GetFocalLength(), f, tol(f));
        EXPECT_NEAR(dof->GetApertureFnumber(), N, tol(N));
        EXPECT_NEAR(dof->GetApertureDiameter(), D, tol(D));
        EXPECT_NEAR(dof->GetInfCoc(), coc, tol(coc));
        EXPECT_NEAR(dof->GetInfRatio(), coc / h, tol(coc / h));
        EXPECT_NEAR(dof->GetPermissibleCoc(), c0, tol(c0));
        EXPECT_NEAR(dof->GetHyperfocalDistance(), H, tol(H));
        if (s < H) {
            // The tolerance is widened five times because H - s subtracts close numbers. For
            // f-number 2.8 the result is 28.9 / 0.78, about 37.05.
            EXPECT_NEAR(dof->GetFarFocusDistance(), H * s / (H - s), tol(H * s / (H - s)) * 5);
        } else {
            EXPECT_EQ(dof->GetFarFocusDistance(), FLT_MAX);
        }
        const double front = (s - f) * N * c0 * s / ((s - f) * N * c0 + f * f);
        EXPECT_NEAR(dof->GetFrontDepthOfField(), front, tol(front));
        EXPECT_NEAR(dof->GetImageDistance(), v, tol(v));
        EXPECT_NEAR(dof->GetEffectiveFnumber(), Neff, tol(Neff));
        EXPECT_NEAR(dof->GetAiryDiscDiameter(550e-9f, 1e-6f), 550e-9 * 2.4392 * Neff / 1e-6, tol(1.3 * Neff));
        EXPECT_NEAR(dof->GetAiryDiscDiameterRatio(550e-9f, 1.0f), 550e-9 * 2.4392 * Neff / h, 1e-9);
        // The defocus at distance d scales coc by (d - s) / d. At 10 it is half of coc; at 1 it is
        // -4 times coc, negative in front of the focus, hence the fourfold tolerance.
        EXPECT_NEAR(dof->GetDefocusAtDistance(10.0f), coc * (10.0 - s) / 10.0, tol(coc));
        EXPECT_NEAR(dof->GetDefocusAtDistance(1.0f), coc * (1.0 - s), tol(coc * 4));
        EXPECT_NEAR(dof->GetDefocusAtDistance(-0.01f), -D * (v - 0.01) / -0.01, tol(D * v * 100));
        EXPECT_TRUE(dof->GetEnabledParameters());
        const VECTORT4<float> store = dof->GetDofFactorStoreScaleOffset(); // not quantised: no compression
        EXPECT_EQ(store.x, 1.0f);
        EXPECT_EQ(store.y, 0.0f);
    }
    // The reference blur of a point at the focus distance is reported and gives no aperture: a pinhole.
    Capture capture;
    // The reference distance equals the focus distance, so |L - s| is zero. The call reports once
    // and falls back to a pinhole f-number of 1e20.
    EXPECT_EQ(dof->SetLensParameters(0.1f, 1000.0f, float(t), 0, 0, 5.0f, 0.024f, 0.005f, EDOFAPP_DIAMETER, 0, 0, 5.0f,
                                     0.001f, 0.0f),
              S_OK);
    EXPECT_EQ(Capture::asserts().size(), 1u);
    EXPECT_EQ(dof->GetApertureFnumber(), 1e20f);
}

TEST_F(PfxDepthOfField, HyperfocalFarFocusAndFieldOfViewDefault)
{
    CDepthOfField* dof = Stage(640, 360, Param(320, 180, 2, 0));
    // A field-of-view tangent of 0 or below means 45 degrees.
    ASSERT_EQ(dof->SetLensParameters(0.1f, 100.0f, 0.0f, 0, 0, 2.0f, 0.024f, 8.0f, EDOFAPP_FNUMBER, 0, 0, 0, 0, 0),
              S_OK);
    // A tangent of 0 gives a 45 degree field, pi / 4, whose half angle has tangent tan(pi / 8),
    // about 0.41421.
    EXPECT_NEAR(dof->GetFovV(), kPiDouble / 4.0, 1e-6);
    EXPECT_NEAR(dof->GetTanFovV(), std::tan(kPiDouble / 8.0), 1e-7);
    // Focus at the hyperfocal distance and beyond: the far focus distance is infinite.
    const float H = dof->GetHyperfocalDistance();
    // Moving the focus changes the focal length and so the hyperfocal distance. The check inside
    // runs only when the new focus still lies at or beyond the recomputed H.
    for (float s : {H * 1.001f, H * 3.0f}) {
        ASSERT_EQ(dof->SetLensParameters(0.1f, 100.0f, 0.0f, 0, 0, s, 0.024f, 8.0f, EDOFAPP_FNUMBER, 0, 0, 0, 0, 0),
                  S_OK);
        if (s >= dof->GetHyperfocalDistance()) {
            EXPECT_EQ(dof->GetFarFocusDistance(), FLT_MAX);
        }
    }
    // Focusing at 1, well inside the hyperfocal distance, gives a finite far limit beyond the
    // focus and a front depth shorter than the focus distance.
    ASSERT_EQ(dof->SetLensParameters(0.1f, 100.0f, 0.0f, 0, 0, 1.0f, 0.024f, 8.0f, EDOFAPP_FNUMBER, 0, 0, 0, 0, 0),
              S_OK);
    EXPECT_LT(dof->GetFarFocusDistance(), FLT_MAX);
    EXPECT_GT(dof->GetFarFocusDistance(), 1.0f);
    EXPECT_LT(dof->GetFrontDepthOfField(), 1.0f);
}

TEST_F(PfxDepthOfField, FocusDistancesStayFiniteAtAndBeyondTheHyperfocalDistance)
{
    // Far focus distance and front depth of field against the lens formulas worked out in double: FLT_MAX
    // where the far distance is unbounded, never an infinity or NaN. Without a source frame the permissible
    // circle of confusion is 0 and the hyperfocal distance unbounded (FLT_MAX): nothing but the focus distance
    // is sharp, so both ends of the depth of field lie at it.
    Stage(640, 360, Param(320, 180, 2, 0));
    // This stage gets no device or source frame, so it shows the zero permissible circle case.
    // m_dof does not hold it, so it is released by hand at the end.
    CDepthOfField* bare = PFX_NEW("CDepthOfField") CDepthOfField("bare");
    const double h = 0.024, t = std::tan(20.0 * kPiDouble / 180.0);
    const struct {
        const char* what;
        bool source;
        int type;
        double value, s;
    } cases[] = {
        {"near focus", true, EDOFAPP_FNUMBER, 8.0, 1.0},
        {"focus at infinity", true, EDOFAPP_FNUMBER, 8.0, FLT_MAX},
        {"far beyond the hyperfocal distance", true, EDOFAPP_FNUMBER, 2.8, 1e30},
        {"below a hyperfocal distance whose product with it overflows", true, EDOFAPP_DIAMETER, 1e20, 1e22},
        {"no source frame", false, EDOFAPP_FNUMBER, 8.0, 5.0},
        {"no source frame, focus at infinity", false, EDOFAPP_FNUMBER, 8.0, FLT_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CDepthOfField* dof = c.source ? m_dof : bare;
        ASSERT_EQ(dof->SetLensParameters(0.1f, 1000.0f, float(t), 0, 0, float(c.s), float(h), float(c.value), c.type, 0,
                                         0, 0, 0, 0),
                  S_OK);
        // The focus is passed through float first, so the expected values use exactly the distance
        // the stage received, for example for FLT_MAX and 1e30.
        const double s = float(c.s), f = s * h / 2.0 / (t * s + h / 2.0);
        double N = c.type == EDOFAPP_FNUMBER ? c.value : 0.0, D = c.type == EDOFAPP_DIAMETER ? c.value : 0.0;
        if (D == 0.0) D = f / N;
        else N = f / D;
        const double coc = c.source ? h / 360.0 : 0.0;
        // A zero permissible circle makes every distance but the focus blurred, so the hyperfocal
        // distance is infinite.
        const double H = coc > 0.0 ? f * D / coc + f : INFINITY;
        // For the 1e20 diameter case, f is about 0.03297 and H about 3.297e18 / 6.667e-5, roughly
        // 4.95e22. H * s, about 4.95e44, is far beyond float range but fits a double, and the
        // ratio comes to about 1.25e22.
        const double farFocus = s >= H ? FLT_MAX : std::isinf(H) ? s : std::min(H * s / (H - s), double(FLT_MAX));
        // With a zero circle the numerator is 0, so the front depth of field is 0 for both
        // no-source cases.
        const double front = (s - f) * N * coc * s / ((s - f) * N * coc + f * f);
        const float gotFar = dof->GetFarFocusDistance(), gotFront = dof->GetFrontDepthOfField();
        EXPECT_TRUE(std::isfinite(gotFar)) << gotFar;
        EXPECT_TRUE(std::isfinite(gotFront)) << gotFront;
        EXPECT_NEAR(gotFar, farFocus, farFocus * 2e-5);
        EXPECT_NEAR(gotFront, front, front * 2e-5 + 1e-12);
    }
    bare->Release();
}

TEST_F(PfxDepthOfField, BlurlessAndPinholeLensesAndRefusedOnes)
{
    CDepthOfField* dof = Stage(640, 360, Param(320, 180, 2, 0));
    // A fixed tangent, so only the argument under test changes between calls.
    const float t = 0.4f;
    // No focus distance or no image plane: S_FALSE, nothing blurs.
    for (float s : {0.0f, -1.0f}) {
        EXPECT_EQ(dof->SetLensParameters(0.1f, 100.0f, t, 0, 0, s, 0.024f, 2.8f, EDOFAPP_FNUMBER, 0, 0, 0, 0, 0),
                  S_FALSE);
        EXPECT_EQ(dof->GetInfCoc(), 0.0f);
        EXPECT_EQ(dof->GetInfRatio(), 0.0f);
        EXPECT_FALSE(dof->GetEnabledParameters());
    }
    // An image height of 0 likewise gives S_FALSE.
    EXPECT_EQ(dof->SetLensParameters(0.1f, 100.0f, t, 0, 0, 3.0f, 0.0f, 2.8f, EDOFAPP_FNUMBER, 0, 0, 0, 0, 0), S_FALSE);
    // An f-number of 0 without a diameter, or a negative one: a pinhole.
    for (float N : {0.0f, -2.0f}) {
        // A zero or negative f-number becomes the pinhole value 1e20. The parameters stay enabled
        // while the blur is practically zero.
        EXPECT_EQ(dof->SetLensParameters(0.1f, 100.0f, t, 0, 0, 3.0f, 0.024f, N, EDOFAPP_FNUMBER, 0, 0, 0, 0, 0), S_OK);
        EXPECT_EQ(dof->GetApertureFnumber(), 1e20f);
        EXPECT_NEAR(dof->GetInfCoc(), 0.0f, 1e-20f);
        EXPECT_TRUE(dof->GetEnabledParameters());
    }
    // Refused, the previous lens kept: values that are not finite, an adaptive aperture without a base.
    ASSERT_EQ(dof->SetLensParameters(0.1f, 100.0f, t, 0, 0, 3.0f, 0.024f, 2.8f, EDOFAPP_FNUMBER, 0, 0, 0, 0, 0), S_OK);
    const float coc = dof->GetInfCoc(), f = dof->GetFocalLength();
    Capture capture;
    // An infinite focus is refused, while FLT_MAX was accepted in the previous test because it is
    // finite.
    EXPECT_EQ(dof->SetLensParameters(0.1f, 100.0f, t, 0, 0, INFINITY, 0.024f, 2.8f, EDOFAPP_FNUMBER, 0, 0, 0, 0, 0),
              E_INVALIDARG);
    EXPECT_EQ(dof->SetLensParameters(0.1f, 100.0f, t, 0, 0, 3.0f, NAN, 2.8f, EDOFAPP_FNUMBER, 0, 0, 0, 0, 0),
              E_INVALIDARG);
    // The adaptive f-number is given a base field of view of 0, so it has no base focal length and
    // is refused.
    EXPECT_EQ(
        dof->SetLensParameters(0.1f, 100.0f, t, 0, 0, 3.0f, 0.024f, 2.8f, EDOFAPP_FNUMBER_ADAPTIVE, 0.5f, 0, 0, 0, 0),
        E_INVALIDARG);
    EXPECT_EQ(dof->GetInfCoc(), coc);
    EXPECT_EQ(dof->GetFocalLength(), f);
    EXPECT_EQ(dof->GetFocusDistance(), 3.0f);
    EXPECT_TRUE(dof->GetEnabledParameters());
    // The defocus of a point on the lens is reported and 0.
    Capture::clear();
    EXPECT_EQ(dof->GetDefocusAtDistance(0.0f), 0.0f);
    EXPECT_EQ(Capture::asserts().size(), 1u);
}

TEST_F(PfxDepthOfField, QuantisedStagesStoreFactorsCompressed)
{
    // margin is the headroom the expected scale adds above the infinite blur ratio for that bit
    // count. nearest is the nearest distance passed last to SetLensParameters, with 0 meaning
    // none.
    struct Case {
        EGPU_FORMAT format;
        int bits, expectedBits;
        float margin, nearest;
    } cases[] = {{GPUFMT_A8R8G8B8, -1, 8, 0.2f, 0.0f},
                 {GPUFMT_A16B16G16R16, -1, 16, 1.0f, 0.0f},
                 {GPUFMT_A16B16G16R16F, 10, 10, 0.4f, 0.0f},
                 {GPUFMT_A8R8G8B8, -1, 8, 0.2f, 0.5f},
                 {GPUFMT_A16B16G16R16F, -1, 0, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " " << c.bits);
        // A new stage per case. It is released at the end of the loop body, since Stage overwrites
        // m_dof.
        CDepthOfField* dof = Stage(640, 360, Param(320, 180, 2, 0, EAPERTUREFM_DISC, 0, c.format, c.bits));
        EXPECT_EQ(dof->GetQuantizationBits(), c.expectedBits);
        EXPECT_EQ(dof->IsQuantized(), c.expectedBits != 0);
        ASSERT_EQ(dof->SetLensParameters(0.1f, 100.0f, 0.4f, 0, 0, 3.0f, 0.024f, 1.4f, EDOFAPP_FNUMBER, 0, 0, 0, 0,
                                         c.nearest),
                  S_OK);
        // At focus 3 with tangent 0.4 and f-number 1.4: f is about 0.029703, coc about 2.1216e-4,
        // and ratio about 0.00884.
        const double ratio = dof->GetInfRatio();
        double a = 1.0;
        if (c.expectedBits) {
            double m = c.margin;
            // The margin must also cover the blur ratio at the nearest distance. For nearest 0.5
            // that is 5 * ratio, about 0.0442, which stays below 0.2, so the margin is unchanged.
            if (c.nearest > 0) m = std::max(m, -(ratio * (c.nearest - 3.0) / c.nearest));
            // The scale is the ratio's share of ratio plus margin, kept within [0.0001, 0.5]. With
            // ratio 0.00884 and margin 0.2 it is about 0.0423.
            a = std::min(std::max(ratio / (m + ratio), 0.0001), 0.5);
        }
        const VECTORT4<float> store = dof->GetDofFactorStoreScaleOffset();
        // x and y store a factor as factor * a + (1 - a), while z and w undo it. For a = 0.0423
        // that gives about (0.0423, 0.9577, 23.6, -22.6).
        EXPECT_NEAR(store.x, a, 1e-6);
        EXPECT_NEAR(store.y, 1.0 - a, 1e-6);
        EXPECT_NEAR(store.z, 1.0 / a, 1e-5 / a);
        EXPECT_NEAR(store.w, -(1.0 - a) / a, 1e-5 / a);
        if (m_dof) m_dof->Release();
        m_dof = nullptr;
    }
}

TEST_F(PfxDepthOfField, ObstructionAndEdgeQualities)
{
    // The record asks for front blur with a background mask, which sets the default edge quality
    // and what is available.
    CDepthOfField* dof = Stage(640, 360, Param(320, 180, 2, 0, EAPERTUREFM_DISC, EDOFEDGEQUALITY_FBLUR_BMASK));
    ASSERT_EQ(dof->SetLensParameters(0.1f, 100.0f, 0.4f, 0, 0, 3.0f, 0.024f, 2.8f, EDOFAPP_FNUMBER, 0, 0, 0, 0, 0),
              S_OK);
    float size = -1, offset = -1;
    // With no obstruction set, both outputs are zeroed and S_FALSE is returned.
    EXPECT_EQ(dof->GetLensBarrelObstructionRatio(&size, &offset), S_FALSE); // no obstruction yet
    EXPECT_EQ(size, 0.0f);
    EXPECT_EQ(offset, 0.0f);
    ASSERT_EQ(dof->SetLensBarrelObstruction(0.01f, 0.05f), S_OK);
    EXPECT_EQ(dof->GetLensBarrelObstructionRatio(&size, nullptr), S_OK);
    // The expected size is half the obstruction size, scaled by image distance over obstruction
    // distance, then divided by half the image height.
    EXPECT_NEAR(size, dof->GetImageDistance() * 0.005 / 0.05 / 0.012, 1e-5);
    // Either output pointer may be null; only the other one is written.
    EXPECT_EQ(dof->GetLensBarrelObstructionRatio(nullptr, &offset), S_OK);
    // The offset is half the defocus at the obstruction distance, divided by half the image
    // height.
    EXPECT_NEAR(offset, dof->GetDefocusAtDistance(0.05f) / 2.0 / 0.012, 1e-6);
    {
        Capture capture;
        EXPECT_EQ(dof->SetLensBarrelObstruction(-1.0f, 0.2f), E_INVALIDARG);
        EXPECT_EQ(Capture::asserts().size(), 1u);
    }
    EXPECT_EQ(dof->GetLensBarrelObstructionRatio(&size, nullptr), S_OK); // the previous obstruction stays
    EXPECT_NEAR(size, dof->GetImageDistance() * 0.005 / 0.05 / 0.012, 1e-5);

    // Edge qualities: the default is the record's; accurate qualities within it are taken, others refused.
    EXPECT_EQ(dof->GetActiveEdgeQualityFlags(), uint32_t(EDOFEDGEQUALITY_FBLUR_BMASK));
    const uint32_t accurate[] = {0, 1, 2, 6, 14};
    for (uint32_t q : accurate) EXPECT_TRUE(EDOFEDGEQUALITY_IsAccurate(q)) << q;
    const uint32_t inaccurate[] = {0x16, 0x1E, 0x26, 3, 0x10};
    for (uint32_t q : inaccurate) EXPECT_FALSE(EDOFEDGEQUALITY_IsAccurate(q)) << q;
    EXPECT_TRUE(dof->GetActiveEdgeQualityAvailability(EDOFEDGEQUALITY_DEFAULT));
    EXPECT_FALSE(dof->GetActiveEdgeQualityAvailability(EDOFEDGEQUALITY_FBLUR_BMASK_FMASK));
    Capture capture;
    // Front blur alone is within the record's front blur with background mask, so it is taken.
    EXPECT_EQ(dof->SetActiveEdgeQuality(EDOFEDGEQUALITY_FBLUR), S_OK);
    EXPECT_EQ(dof->SetActiveEdgeQuality(EDOFEDGEQUALITY_FBLUR_BMASK_ONCE), E_INVALIDARG);  // not accurate
    EXPECT_EQ(dof->SetActiveEdgeQuality(EDOFEDGEQUALITY_FBLUR_BMASK_FMASK), E_INVALIDARG); // not available
    EXPECT_EQ(dof->SetActiveEdgeQuality(EDOFEDGEQUALITY_REDUCED), E_INVALIDARG);
    EXPECT_EQ(dof->GetActiveEdgeQualityFlags(), uint32_t(EDOFEDGEQUALITY_FBLUR));
    // One report for each of the three refused qualities.
    EXPECT_EQ(Capture::asserts().size(), 3u);
    // Asking for the default restores the record's quality.
    EXPECT_EQ(dof->SetActiveEdgeQuality(EDOFEDGEQUALITY_DEFAULT), S_OK);
    EXPECT_EQ(dof->GetActiveEdgeQualityFlags(), uint32_t(EDOFEDGEQUALITY_FBLUR_BMASK));
}

// ---- the record and the levels ----------------------------------------------------------------------------------

TEST_F(PfxDepthOfField, RecordValidation)
{
    // Validation is a static check, so only a source texture is needed.
    Util();
    CRenderTexture* source = MakeTexture(64, 64, GPUFMT_A16B16G16R16F);
    // Preset -1 makes the stage read the record's own aperture table. The cases show that a pair
    // of -1 ends it and that each entry must be larger than the one before.
    auto user = [](std::initializer_list<std::pair<int, int>> entries) {
        DEPTHOFFIELD_PARAM p = Param(32, 32, 2, -1);
        int i = 0;
        for (const auto& e : entries) p.m_aApertureDiameterLevel[i++].Set(e.first, e.second);
        return p;
    };
    struct Case {
        const char* what;
        DEPTHOFFIELD_PARAM param;
        bool withSource;
        HRESULT expected;
    } cases[] = {
        {"preset", Param(32, 32, 2, 0), true, S_OK},
        {"width 15", Param(15, 32, 2, 0), true, E_INVALIDARG},
        {"height 15", Param(32, 15, 2, 0), true, E_INVALIDARG},
        {"no level count", Param(32, 32, 0, 0), true, S_OK},
        {"8 levels", Param(32, 32, 8, 0), true, E_INVALIDARG},
        {"-1 levels", Param(32, 32, -1, 0), true, E_INVALIDARG},
        {"user table", user({{0, 0}, {1, 1}, {1, 2}}), true, S_OK},
        {"first entry empty", user({{-1, -1}}), true, E_INVALIDARG},
        {"not larger", user({{0, 0}, {0, 0}}), true, E_INVALIDARG},
        {"one negative member", user({{0, 0}, {1, -1}}), true, E_INVALIDARG},
        {"entry after the end", user({{0, 0}, {-1, -1}, {1, 1}}), true, E_INVALIDARG},
        {"stepwise without source",
         [] {
             DEPTHOFFIELD_PARAM p = Param(32, 32, 2, 0);
             p.m_bStepwiseSourceResize = true;
             return p;
         }(),
         false, E_INVALIDARG},
    };
    // A null source is passed where the case has none, which a stepwise resize does not accept.
    for (const Case& c : cases)
        EXPECT_EQ(CDepthOfField::ValidateParameters(c.param, c.withSource ? source : nullptr), c.expected) << c.what;
    // A refused record changes nothing of an initialised stage.
    m_dof = PFX_NEW("CDepthOfField") CDepthOfField(nullptr);
    EXPECT_STREQ(m_dof->GetName(), "CDepthOfField");
    ASSERT_EQ(m_dof->InitializeDevice(Gpu()), S_OK);
    ASSERT_EQ(m_dof->Initialize(source, Param(32, 32, 3, 0)), S_OK);
    Capture capture;
    // A refused record leaves the three levels and their device resources as they were.
    EXPECT_EQ(m_dof->Initialize(source, Param(32, 32, 8, 0)), E_INVALIDARG);
    EXPECT_EQ(m_dof->GetNumApertureFilterLevels(), 3);
    EXPECT_EQ(m_dof->CheckDeviceResources(), S_OK);
}

TEST_F(PfxDepthOfField, PresetLevelsSizesAndResultBlur)
{
    // 320 x 180 from a 1280 x 720 frame, preset 0, four levels.
    CDepthOfField* dof = Stage(1280, 720, Param(320, 180, 4, 0));
    // Each row gives the level's width and height, then its result width and height. Level 1 works
    // at 160 x 90 and writes a 320 x 180 result.
    const uint32_t sizes[4][4] = {{320, 180, 320, 180}, {160, 90, 320, 180}, {80, 45, 160, 90}, {80, 45, 160, 90}};
    const int aperture[4] = {0, 1, 1, 2};
    const float scale[4] = {0.0f, 0.5f, 0.75f, 0.75f};
    ASSERT_EQ(dof->GetNumApertureFilterLevels(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const DOFLEVEL_PARAM* level = dof->GetLevel(i);
        EXPECT_EQ(level->m_uiWidth, sizes[i][0]);
        EXPECT_EQ(level->m_uiHeight, sizes[i][1]);
        EXPECT_EQ(level->m_uiResultWidth, sizes[i][2]);
        EXPECT_EQ(level->m_uiResultHeight, sizes[i][3]);
        EXPECT_EQ(level->m_iApertureDiameterLevel, aperture[i]);
        EXPECT_EQ(level->m_fResultBlurScale, scale[i]);
        EXPECT_EQ(level->m_eResultBlur, i == 0 ? EADDP_NONE : EADDP_POSTUPSAMPLE_GAUSSIAN);
        // DISC: 3 and 5 taps at 1.05 times, plus the up-sampling blur.
        const float taps = aperture[i] == 0 ? 3.0f : (aperture[i] == 1 ? 5.0f : 9.0f);
        EXPECT_FLOAT_EQ(level->m_fFilterDiameter, taps * 1.05f + scale[i]);
        EXPECT_FLOAT_EQ(level->m_fCocToScreenRatio, (taps * 1.05f + scale[i]) / float(sizes[i][1]));
        ASSERT_NE(level->m_pResult, nullptr);
        EXPECT_EQ(level->m_pResult->GetWidth(), sizes[i][2]);
        EXPECT_EQ(level->m_pResult->GetHeight(), sizes[i][3]);
        EXPECT_TRUE(level->m_pResult->HasDeviceResources());
        ASSERT_NE(level->m_pSource, nullptr);
        EXPECT_EQ(level->m_pSource->GetWidth(), sizes[i][0]);
    }
    EXPECT_EQ(dof->GetLevel(2)->m_pSource, dof->GetLevel(3)->m_pSource); // same size: one shared source
    EXPECT_EQ(dof->GetResultFormat(), GPUFMT_A16B16G16R16F);
    EXPECT_EQ(dof->GetLayerMaskThreshold(), 0.25f);
    EXPECT_EQ(dof->GetDiaphragmRotation(), -FLT_MAX);
    EXPECT_EQ(dof->CheckDeviceResources(), S_OK);

    // An odd width rounds up and does not count as small: 321 becomes 161 with no result blur.
    if (m_dof) m_dof->Release();
    m_dof = nullptr;
    // The fixture's last texture is the previous source. It is released and taken off the
    // fixture's list together before a new one is made.
    m_textures.back()->Release();
    m_textures.pop_back();
    // Levels are sized by halving with rounding up: 321 gives 161, not 160.
    dof = Stage(1284, 720, Param(321, 180, 2, 0));
    EXPECT_EQ(dof->GetLevel(1)->m_uiWidth, 161u);
    EXPECT_EQ(dof->GetLevel(1)->m_eResultBlur, EADDP_NONE);
}

TEST_F(PfxDepthOfField, LevelsBeyondTheTableHalveDownToThreePixels)
{
    CDepthOfField* dof = Stage(80, 64, Param(20, 16, 7, 0));
    // Sizes halve, rounding up: 20, 10, 5. Level 3 repeats level 2, after which no side goes below
    // 3, so 5 x 4 becomes 3 x 3.
    const uint32_t w[7] = {20, 10, 5, 5, 3, 3, 3}, h[7] = {16, 8, 4, 4, 3, 3, 3};
    // Once the preset table ends, further levels keep the last aperture level, 2.
    const int aperture[7] = {0, 1, 1, 2, 2, 2, 2};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(dof->GetLevel(i)->m_uiWidth, w[i]) << i;
        EXPECT_EQ(dof->GetLevel(i)->m_uiHeight, h[i]) << i;
        EXPECT_EQ(dof->GetLevel(i)->m_iApertureDiameterLevel, aperture[i]) << i;
    }
}

TEST_F(PfxDepthOfField, TapsDiametersAndWorkTexturesPerShape)
{
    struct Shape {
        int shape;
        int taps[4], diameter[4];
        // For the square shape the float diameter is taps times the square root of 2. For 3 taps
        // that is about 4.243, stored as 4.
        float fDiameter[4];
        int works[4];
    } shapes[] = {
        {EAPERTUREFM_DISC, {3, 5, 9, 17}, {3, 5, 9, 17}, {3.15f, 5.25f, 9.45f, 17.85f}, {1, 1, 1, 3}},
        {EAPERTUREFM_GAUSSIAN, {2, 3, 5, 9}, {3, 5, 9, 17}, {2.85f, 4.75f, 8.55f, 16.15f}, {2, 2, 2, 2}},
        {EAPERTUREFM_SQUARE_R,
         {3, 5, 9, 15},
         {4, 7, 12, 21},
         {4.2426407f, 7.0710678f, 12.727922f, 21.213203f},
         {2, 2, 2, 2}},
        {EAPERTUREFM_HEXAGON_R, {1, 2, 3, 4}, {4, 8, 16, 32}, {4, 8, 16, 32}, {1, 2, 3, 3}},
        {EAPERTUREFM_HEXAGON_FLAT, {3, 5, 9, 17}, {3, 5, 9, 17}, {3, 5, 9, 17}, {1, 4, 5, 5}},
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.shape);
        // Preset 6 keeps the level size: aperture levels 0 to 3, no result blur.
        CDepthOfField* dof = Stage(64, 64, Param(32, 32, 4, 6, s.shape));
        for (int i = 0; i < 4; ++i) {
            const DOFLEVEL_PARAM* level = dof->GetLevel(i);
            EXPECT_EQ(level->m_iApertureDiameterParam, s.taps[i]) << i;
            EXPECT_EQ(level->m_iFilterDiameter, s.diameter[i]) << i;
            EXPECT_FLOAT_EQ(level->m_fFilterDiameter, s.fDiameter[i]) << i;
            EXPECT_EQ(level->m_nWorkTextures, s.works[i]) << i;
            // Every work texture has the level's width.
            for (int k = 0; k < level->m_nWorkTextures; ++k) {
                ASSERT_NE(level->m_apWork[k], nullptr);
                EXPECT_EQ(level->m_apWork[k]->GetWidth(), 32u);
            }
        }
        if (m_dof) m_dof->Release();
        m_dof = nullptr;
    }
    // DISC with 17 taps: one work fewer rendering into the sampled texture, one more for the front blur
    // without the background mask.
    DOFLEVEL_PARAM level;
    // Aperture level 3 gives 17 disc taps.
    level.Set(32, 32, 32, 32, EAPERTUREFM_DISC, 3, EADDP_NONE, 0.0f);
    level.SetupApertureFilter(0, true);
    EXPECT_EQ(level.m_nWorkTextures, 2);
    level.SetupApertureFilter(EDOFEDGEQUALITY_FBLUR, false);
    EXPECT_EQ(level.m_nWorkTextures, 4);
    level.SetupApertureFilter(EDOFEDGEQUALITY_FBLUR_BMASK, false);
    EXPECT_EQ(level.m_nWorkTextures, 3);
    // Hexagon level 0 has a diameter of 4; the result blur scale of 0.5 adds to give 4.5, with one
    // work for the result blur.
    level.Set(32, 32, 64, 64, EAPERTUREFM_HEXAGON_R, 0, EADDP_POSTUPSAMPLE_GAUSSIAN, 0.5f);
    level.SetupApertureFilter(0, false);
    EXPECT_EQ(level.m_nWorkTextures, 1);
    EXPECT_EQ(level.m_fFilterDiameter, 4.5f);
    EXPECT_EQ(level.m_nResultBlurWorks, 1);
}

TEST_F(PfxDepthOfField, BlendFactorsFollowTheEdgeQuality)
{
    // Four levels, with a record that makes all three qualities below available.
    CDepthOfField* dof = Stage(640, 360, Param(320, 180, 4, 0, EAPERTUREFM_DISC, EDOFEDGEQUALITY_FBLUR_BMASK));
    for (uint32_t q :
         {uint32_t(EDOFEDGEQUALITY_NONE), uint32_t(EDOFEDGEQUALITY_FBLUR), uint32_t(EDOFEDGEQUALITY_FBLUR_BMASK)}) {
        SCOPED_TRACE(q);
        ASSERT_EQ(dof->SetActiveEdgeQuality(q), S_OK);
        // The factors are recomputed after each change of quality.
        dof->ComputeLevelBlendFactors();
        const double r0 = dof->GetLevel(0)->m_fCocToScreenRatio;
        for (int i = 0; i < 4; ++i) {
            // A blur ratio x weighs (x - prev) / (cur - prev) towards level i.
            double cur = dof->GetLevel(i)->m_fCocToScreenRatio;
            // Level 0 has no lower level, so a tiny fraction of its own ratio serves as the lower
            // bound.
            double prev = i ? dof->GetLevel(i - 1)->m_fCocToScreenRatio : r0 * 0.0001;
            double cur2 = cur, prev2 = prev, k = 0.25;
            if (q & EDOFEDGEF_BACKGROUNDMASK) {
                if (i == 0) k = 0, prev = 0, cur *= 0.8;
                else prev *= 0.61, cur *= 0.51;
            }
            if (q & EDOFEDGEF_FRONTBLUR) prev2 *= 1.15, cur2 *= 0.98;
            // All bounds are offset by a quarter of level 0's ratio, except the background-masked
            // level 0. Without flags, level 1 has cur = 0.06389 + 0.004375 and prev = 0.0175 +
            // 0.004375, so x is about 21.56 and y about -0.4716.
            cur += r0 * k, prev += r0 * k, cur2 += r0 * 0.25, prev2 += r0 * 0.25;
            const DOFLEVEL_PARAM* level = dof->GetLevel(i);
            // Each factor pair maps a ratio r to r * x + y, which is (r - prev) / (cur - prev).
            EXPECT_NEAR(level->m_vLevelBlendFactor.x, 1.0 / (cur - prev), 1e-3 / (cur - prev)) << i;
            EXPECT_NEAR(level->m_vLevelBlendFactor.y, -prev / (cur - prev), 1e-4) << i;
            EXPECT_NEAR(level->m_vFrontLevelBlendFactor.x, 1.0 / (cur2 - prev2), 1e-3 / (cur2 - prev2)) << i;
            EXPECT_NEAR(level->m_vFrontLevelBlendFactor.y, -prev2 / (cur2 - prev2), 1e-4) << i;
        }
    }
}

TEST_F(PfxDepthOfField, ResizeWorksMaskedTexturesAndSharedSources)
{
    DEPTHOFFIELD_PARAM p = Param(320, 180, 2, 0, EAPERTUREFM_DISC, EDOFEDGEQUALITY_FBLUR_BMASK);
    p.m_bStepwiseSourceResize = true;
    // Stepwise resizing from 1280 x 720 down to 320 x 180 needs one intermediate step at half
    // size.
    CDepthOfField* dof = Stage(1280, 720, p);
    ASSERT_EQ(dof->GetNumResizeWorks(), 1);
    EXPECT_EQ(dof->GetResizeWork(0)->GetWidth(), 640u);
    EXPECT_EQ(dof->GetResizeWork(0)->GetHeight(), 360u);
    // Level 0 keeps its size and format: its masked result is its first masked source; level 1 is blurred
    // up-sampled and has one of its own.
    const DOFLEVEL_PARAM* level0 = dof->GetLevel(0);
    ASSERT_NE(level0->m_apSourceMaskedBackground[0], nullptr);
    EXPECT_EQ(level0->m_pResultMaskedBackground, level0->m_apSourceMaskedBackground[0]);
    EXPECT_EQ(level0->m_pSourceMaskedBackgroundOut, level0->m_apSourceMaskedBackground[1]);
    const DOFLEVEL_PARAM* level1 = dof->GetLevel(1);
    EXPECT_NE(level1->m_pResultMaskedBackground, level1->m_apSourceMaskedBackground[0]);
    EXPECT_EQ(level1->m_pResultMaskedBackground->GetWidth(), 320u);
    EXPECT_EQ(std::string(level1->m_pResultMaskedBackground->GetName()),
              "CRenderTexture CDepthOfField test::m_pDOFLevelParam[1].m_pResultMaskedBackground");
    const VECTORT4<float> red(1.0f, 0.0f, 0.0f, 1.0f);
    // Every texture is cleared to red, which a pixel of level 1's result then shows.
    EXPECT_EQ(dof->ClearTextures(&red), S_OK);
    EXPECT_EQ(ReadBack(level1->m_pResult).at(3, 3).r, 1.0f);
    // A source frame buffer of level 0's size and format serves as level 0's source.
    if (m_dof) m_dof->Release();
    m_dof = nullptr;
    // The source frame has level 0's size and half-float format, so no copy is made for level 0.
    dof = Stage(320, 180, Param(320, 180, 2, 0));
    EXPECT_EQ(dof->GetLevel(0)->m_pSource, m_source);
    // Device loss and reset: everything is released and made again.
    EXPECT_EQ(dof->UninitializeDevice(), S_OK);
    EXPECT_EQ(dof->CheckDeviceResources(), E_FAIL);
    EXPECT_EQ(dof->InitializeDevice(Gpu()), S_OK);
    EXPECT_EQ(dof->CheckDeviceResources(), S_OK);
}

} // namespace
