// The pipeline's per-frame arithmetic worked on the CPU: the tone-map encoding and its operator tables, the
// feedback weights, the camera blur's depth falloff, and the automatic exposure and focus (delays, adaptation
// factors, and the proposals followed over frames toward what the measurement asks), each against values
// worked out independently in double precision.
#include "PfxTestCapture.h"
#include "ppfxposteffect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace PPFX;
using PfxTest::Capture;

namespace {

class PfxPostEffectFrame : public ::testing::Test {
protected:
    Capture m_capture;
};

} // namespace

TEST_F(PfxPostEffectFrame, ToneMapEncodingAndOperatorTables)
{
    EXPECT_EQ(PFXTM_GetTonemapLdr(PFXTM_LDR_REMAP_LOG), 8);
    EXPECT_EQ(PFXTM_GetRemapHdr(PFXTM_LDR_REMAP_LOG), PFXREMAPHDR_LOG);
    EXPECT_EQ(PFXTM_GetRemappingType(PFXTM_REMAP_ALPHALUM_REINHARD), EPFXMT_ALPHALUM);
    EXPECT_EQ(PFXTM_GetTonemappingType(PFXTM_REMAP_ALPHALUM_REINHARD), EPFXMT_REINHARD);

    // the automatic tone map of each remap arrangement
    EXPECT_EQ(PFXTM_ResolveAutomatic(PFXTM_AUTO, false, false), PFXTM_SENSITOMETRIC);
    EXPECT_EQ(PFXTM_ResolveAutomatic(PFXTM_AUTO, false, true), PFXTM_LDR_REMAP_LOG);
    EXPECT_EQ(PFXTM_ResolveAutomatic(PFXTM_AUTO, true, false), PFXTM_REMAP_LOG);
    EXPECT_EQ(PFXTM_ResolveAutomatic(PFXTM_REINHARD, true, false), PFXTM_REINHARD);

    // mapping type 0..8 -> operator id
    const int32_t expected[] = {0, 1, 10, 2, 4, 6, 8, 14, 1};
    for (int32_t t = 0; t < EPFXMT_NUM; ++t) EXPECT_EQ(EPFXMT_GetHdrTonemap(t), expected[t]) << t;
    EXPECT_TRUE(Capture::asserts().empty());
    EXPECT_EQ(EPFXMT_GetHdrTonemap(9), HDRTMAP_UNKNOWN);
    EXPECT_NE(Capture::text().find("PFX_ASSERT((int)eType >= (int)EPFXMT_LINEAR && eType < EPFXMT_NUM) failed."),
              std::string::npos);

    // the HDR ids of the final pass: plain, pre-mapped, pre-mapped with another curve
    EXPECT_EQ(PFXTM_ToHdrTonemap(PFXTM_REMAP_REINHARD_SENSITOMETRIC, true), 13);
    EXPECT_EQ(PFXTM_ToHdrTonemap(PFXTM_REMAP_REINHARD_LINEARSAT, true), 12);
    EXPECT_EQ(PFXTM_ToHdrTonemap(PFXTM_REMAP_REINHARD, true), 3);
    EXPECT_EQ(PFXTM_ToHdrTonemap(PFXTM_SENSITOMETRIC, false), 10);
    EXPECT_EQ(PFXTM_ToHdrTonemap(PFXTM_REINHARD, false), 2);
    EXPECT_EQ(PFXTM_ToHdrTonemap(PFXTM_LDR_REMAP_ALPHALUM, false), HDRTMAP_LINEARSAT);
    EXPECT_TRUE(PFXTM_IsPremapDifferentAvailableType(PFXTM_REMAP_REINHARD_SENSITOMETRIC));
    EXPECT_FALSE(PFXTM_IsPremapDifferentAvailableType(PFXTM_REMAP_LOG));
    EXPECT_FALSE(PFXTM_IsPremapDifferentAvailableType(PFXTM_REMAP_REINHARD_LOG));

    const int32_t premap[][2] = {{2, 3}, {4, 5}, {6, 7}, {8, 9}, {10, 11}, {14, 15}, {0, 0}, {1, 1}, {3, 3}, {12, 12}};
    for (const auto& p : premap) EXPECT_EQ(HDRTMAP_GetPremap(p[0]), p[1]) << p[0];
    const int32_t fast[][2] = {{1, 2}, {4, 5}, {7, 8}, {10, 11}, {13, 14}, {0, 0}, {3, 3}, {16, 16}, {2, 2}};
    for (const auto& f : fast) EXPECT_EQ(FXFMT_GetFastFormat(f[0]), f[1]) << f[0];
    for (int32_t s = PFXDFSRC_R; s <= PFXDFSRC_A; ++s) EXPECT_EQ(PFXDFSRC_GetEffectSource(s), s);
}

TEST_F(PfxPostEffectFrame, FeedbackWeights)
{
    struct Case {
        float blend, weight, tau, dt, expectedBlend, expectedWeight;
    };
    const Case cases[] = {
        {0.5f, -1.0f, 0.0f, 1.0f / 60.0f, 0.5f, 0.5f},          // weight -1: 1 - blend
        {0.25f, 0.75f, 1.0f / 30.0f, 1.0f / 60.0f, 0.5f, 0.5f}, // half the time constant: square roots
        {0.25f, 0.75f, 0.0f, 1.0f / 60.0f, 0.25f, 0.75f},       // no time constant: as given
        {0.81f, -1.0f, 1.0f / 60.0f, 1.0f / 30.0f, 0.6561f, 1.0f - 0.81f * 0.81f}, // twice the time constant
    };
    for (const Case& c : cases) {
        float b = 0, w = 0;
        CPostEffect::GetFeedbackWeights(c.blend, c.weight, c.tau, c.dt, &b, &w);
        EXPECT_NEAR(b, c.expectedBlend, 1e-5f) << c.blend << " " << c.tau;
        EXPECT_NEAR(w, c.expectedWeight, 1e-5f) << c.weight << " " << c.tau;
    }
}

TEST_F(PfxPostEffectFrame, CameraBlurFalloffIsZeroAtNearAndOneAtFar)
{
    // near plane 1, far plane 100; the stored factor is the normalized depth factor 1 - base / z through the
    // depth-of-field stage's store mapping (scale s, offset o)
    const double n = 1, f = 100;
    struct Case {
        float base, scale, offset;
    };
    const Case cases[] = {{100.0f, 1.0f, 0.0f}, {5.0f, 0.5f, 0.5f}, {20.0f, 0.25f, 0.75f}};
    for (const Case& c : cases) {
        const VECTORT4<float> so(c.scale, c.offset, 1.0f / c.scale, -c.offset / c.scale);
        const VECTORT2<float> v = CPostEffect::GetMotionBlurCameraFalloffFactor(so, c.base, 1.0f, 100.0f, 2.0f, 10.0f);
        auto weight = [&](double z) {
            const double stored = (1.0 - c.base / z) * c.scale + c.offset;
            return v.x * stored + v.y;
        };
        auto projected = [&](double z) { return (z - n) * f / ((f - n) * z); };
        EXPECT_NEAR(weight(2.0), 0.0, 1e-4) << c.base;
        EXPECT_NEAR(weight(10.0), 1.0, 1e-4) << c.base;
        // linear in projected depth between
        const double z = 4.0;
        EXPECT_NEAR(weight(z), (projected(z) - projected(2)) / (projected(10) - projected(2)), 1e-4) << c.base;
    }
    EXPECT_TRUE(Capture::asserts().empty());
    EXPECT_EQ(Capture::text().find("failed"), std::string::npos);
}

TEST_F(PfxPostEffectFrame, AutoAdjustDelaysAndAdaptation)
{
    // physical time with the default delay at dt 1/60 in single precision: 0.5 / 0.016666668 = 29.999998
    EXPECT_EQ(CPostEffect::GetAutoAdjustDelayFrames(PFXAAD_PHYSICALTIME, -1.0f, 0.016666668f), 29);
    EXPECT_EQ(CPostEffect::GetAutoAdjustHistoryDelay(29, 6), 3);
    // the default frame count: 0 frames, (0 - 6) / 6 = -1, + 0.4999 truncated to 0
    EXPECT_EQ(CPostEffect::GetAutoAdjustDelayFrames(PFXAAD_FRAMECOUNT, -1.0f, 0.016666668f), 0);
    EXPECT_EQ(CPostEffect::GetAutoAdjustHistoryDelay(0, 6), 0);
    EXPECT_EQ(CPostEffect::GetAutoAdjustDelayFrames(PFXAAD_FRAMECOUNT, 40.7f, 0.5f), 40);
    EXPECT_EQ(CPostEffect::GetAutoAdjustHistoryDelay(40, 18), 1);
    // a frame time of 0 or less counts as 1/60 second instead of dividing by it
    EXPECT_EQ(CPostEffect::GetAutoAdjustDelayFrames(PFXAAD_PHYSICALTIME, -1.0f, 0.0f), 29);
    EXPECT_EQ(CPostEffect::GetAutoAdjustDelayFrames(PFXAAD_PHYSICALTIME, -1.0f, -0.5f), 29);
    EXPECT_TRUE(Capture::text().empty());
    EXPECT_EQ(CPostEffect::GetAutoAdjustDelayFrames(7, 10.0f, 0.1f), 0);
    EXPECT_NE(Capture::text().find("PFX_ASSERT(aeparam.m_eDelayMode == PFXAAD_PHYSICALTIME || aeparam.m_eDelayMode "
                                   "== PFXAAD_FRAMECOUNT) failed."),
              std::string::npos);
    // adaptation of a six-frame cycle at dt 1/60: 1 - 0.1^0.1
    EXPECT_NEAR(CPostEffect::GetAutoAdjustAdaptationFactor(1.0f / 60.0f, 6), 1.0 - std::pow(0.1, 0.1), 2e-6);
    EXPECT_NEAR(CPostEffect::GetAutoAdjustAdaptationFactor(1.0f / 60.0f, 6), 0.2057, 1e-4);
}

TEST_F(PfxPostEffectFrame, AutoExposureFollowsTheMeasurementWithinItsRate)
{
    // measured luminance 4x the tone-mapped key: the target exposure is 2^((log2 0.25) * 0.85) with the
    // neutral ratio 1, approached at most 8/60 stop per frame and never passed
    PFX_AUTOEXPOSUREPARAM ae;
    const double dt = 1.0 / 60.0;
    const double target = std::pow(2.0, std::log2(0.25) * 0.85);
    double exposure = 1.0;
    double previous = 1.0;
    int frames = 0;
    for (; frames < 600 && std::fabs(exposure - target) > 1e-6; ++frames) {
        CPostEffect::StepAutoExposure(ae, 0.72f, 0.18f, static_cast<float>(exposure), static_cast<float>(dt), 1.0f);
        exposure = ae.m_fExposureAdjusted;
        EXPECT_LE(exposure, previous + 1e-7);                                  // darkening only
        EXPECT_GE(std::log2(exposure), std::log2(previous) - 8.0 * dt - 1e-5); // within the rate
        EXPECT_GE(exposure, target - 1e-6);                                    // never past the target
        previous = exposure;
    }
    EXPECT_NEAR(exposure, target, 1e-5);
    EXPECT_GT(frames, 10); // adapts over frames, not at once
    EXPECT_NEAR(ae.m_fExposureStep, 0.0f, 1e-5f);

    // a dark scene brightens, clamped by the maximum exposure
    PFX_AUTOEXPOSUREPARAM bright;
    bright.m_fMaxExposure = 1.5f;
    double e = 1.0;
    for (int i = 0; i < 600; ++i) {
        CPostEffect::StepAutoExposure(bright, 0.01f, 0.18f, static_cast<float>(e), static_cast<float>(dt), 1.0f);
        e = bright.m_fExposureAdjusted;
    }
    EXPECT_FLOAT_EQ(bright.m_fExposureAdjusted, 1.5f);

    // a measurement equal to the tone-mapped key with the neutral ratio 1 asks for exposure 1.0
    PFX_AUTOEXPOSUREPARAM neutral;
    double en = 3.0;
    for (int i = 0; i < 2000; ++i) {
        CPostEffect::StepAutoExposure(neutral, 0.18f, 0.18f, static_cast<float>(en), static_cast<float>(dt), 1.0f);
        en = neutral.m_fExposureAdjusted;
    }
    EXPECT_NEAR(en, 1.0, 1e-5);
    EXPECT_TRUE(Capture::asserts().empty());
}

TEST_F(PfxPostEffectFrame, AutoFocusDefaultsAndMovement)
{
    EXPECT_NEAR(CPostEffect::GetAutoFocusDefaultDistance(1.0f, 1000.0f), 251.249, 1e-3);

    // F 0.05 m, aperture 0.029 m, image plane 0.024 m, float work format: dMax = F D / (1e-6 s) = 60417,
    // limited to 10 far; the default minimum 2 F = 0.1
    const float F = 0.05f, D = 0.029f, s = 0.024f, n = 1.0f, fFar = 1000.0f;
    const double dt = 1.0 / 60.0;
    auto image = [&](double x) { return F * x / (x - F); };
    PFX_AUTOFOCUSPARAM af;
    // a measurement nearer than 1.01 F counts as 1.01 F, clamped to the near plane's image distance
    CPostEffect::StepAutoFocus(af, 0.01f, 10.0f, F, D, 0, s, n, fFar, static_cast<float>(dt), 1.0f);
    const double rate = std::min(1024.0 * s * s * F, static_cast<double>(F));
    EXPECT_NEAR(rate, 0.0295, 1e-4);
    const double moved = image(af.m_fFocusDistanceAdjusted) - image(10.0);
    EXPECT_GT(moved, 0.0); // nearer: a longer image distance
    EXPECT_LE(moved, rate * dt + 1e-7);

    // followed over frames the focus reaches the measured distance and stops there with a zero step
    double focus = 10.0;
    int frames = 0;
    for (; frames < 2000; ++frames) {
        CPostEffect::StepAutoFocus(af, 3.0f, static_cast<float>(focus), F, D, 0, s, n, fFar, static_cast<float>(dt),
                                   1.0f);
        focus = af.m_fFocusDistanceAdjusted;
        if (std::fabs(focus - 3.0) < 1e-4) break;
    }
    EXPECT_NEAR(focus, 3.0, 1e-3);
    EXPECT_GT(frames, 5);
    EXPECT_EQ(af.m_fFocusStep, 0.0f);

    // far beyond the far plane: held at the far plane
    PFX_AUTOFOCUSPARAM far1;
    double fd = 500.0;
    for (int i = 0; i < 4000; ++i) {
        CPostEffect::StepAutoFocus(far1, 1e6f, static_cast<float>(fd), F, D, 0, s, n, fFar, static_cast<float>(dt),
                                   1.0f);
        fd = far1.m_fFocusDistanceAdjusted;
    }
    EXPECT_NEAR(fd, fFar, fFar * 1e-3);

    // the default minimum is twice the focal length: with a near plane of 0.01 an object at 0.01 (below
    // 1.01 F, counted as 1.01 F) draws the focus down to 0.1 and no nearer
    PFX_AUTOFOCUSPARAM nearest;
    double nd = 0.3;
    for (int i = 0; i < 4000; ++i) {
        CPostEffect::StepAutoFocus(nearest, 0.01f, static_cast<float>(nd), F, D, 0, s, 0.01f, fFar,
                                   static_cast<float>(dt), 1.0f);
        nd = nearest.m_fFocusDistanceAdjusted;
        ASSERT_GE(nd, 0.1 - 1e-6) << i;
    }
    EXPECT_NEAR(nd, 0.1, 1e-4);
    EXPECT_TRUE(Capture::asserts().empty());
}
