// The per-view records of the automatic exposure and focus: their initial values, the parameter, enable and
// reset operations on one view, the active view and every view, and the refusals (nothing stored).
#include "PfxTestCapture.h"
#include "ppfxposteffect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace PPFX;
using PfxTest::Capture;

namespace {

// NaN and Inf feed the refusal cases below, where every non-finite argument must be answered with
// E_INVALIDARG and leave all stored records unchanged.
const float NaN = std::numeric_limits<float>::quiet_NaN();
const float Inf = std::numeric_limits<float>::infinity();

// Each test gets a fresh CPostEffect prepared for three effect views, with its auto-adjust records
// created; no measurement object exists, so the setters that store values answer S_FALSE rather
// than S_OK.
class PfxPostEffectAutoAdjust : public ::testing::Test {
protected:
    void SetUp() override
    {
        PFX_INITPARAM param;
        // Three views make indices 0 to 2 valid; 3, 7 and negative indices are used below as the
        // out-of-range views.
        param.m_nEffectViews = 3;
        m_pipeline->SetInitParameters(0, &param);
        // A fatal assertion in SetUp ends the test before its body, so no test runs against
        // records that were never made.
        ASSERT_EQ(m_pipeline->PrepareInitParameters(0, -1), S_OK);
        ASSERT_EQ(m_pipeline->CreateAutoAdjustParams(), S_OK);
    }
    // The records exist only between CreateAutoAdjustParams and this release, which bounds the
    // lifetime of the references Ae and Af return.
    void TearDown() override { m_pipeline->ReleaseAutoAdjustParams(); }

    // The returned pointer is dereferenced without a check, so these helpers are only used with
    // views 0 to 2.
    const PFX_AUTOEXPOSUREPARAM& Ae(int view) const { return *m_pipeline->GetAutoExposureParam(view); }
    const PFX_AUTOFOCUSPARAM& Af(int view) const { return *m_pipeline->GetAutoFocusParam(view); }

    Capture m_capture;
    std::unique_ptr<CPostEffect> m_pipeline{new CPostEffect()};
};

} // namespace

// Each of the three views starts with the same defaults, both effects off.
TEST_F(PfxPostEffectAutoAdjust, InitialRecords)
{
    for (int v = 0; v < 3; ++v) {
        const PFX_AUTOEXPOSUREPARAM& ae = Ae(v);
        EXPECT_FALSE(ae.m_bEnable);
        EXPECT_FLOAT_EQ(ae.m_fKeyLuminance, 0.18f);
        EXPECT_EQ(ae.m_eDelayMode, PFXAAD_FRAMECOUNT);
        EXPECT_EQ(ae.m_fDelay, -1.0f);
        // These limits are the smallest normal float and the largest finite float, so the default
        // exposure range puts no practical bound on the adjusted exposure.
        EXPECT_EQ(ae.m_fMinExposure, 1.1754944e-38f);
        EXPECT_EQ(ae.m_fMaxExposure, 3.4028235e38f);
        EXPECT_EQ(ae.m_fNeutralRatio, 1.0f);
        EXPECT_FLOAT_EQ(ae.m_fDarkenSpeed, 0.9f);
        EXPECT_FLOAT_EQ(ae.m_fBrightenCorrection, 0.85f);
        EXPECT_EQ(ae.m_fBrightenMaxRate, 8.0f);
        EXPECT_EQ(ae.m_fExposureAdjusted, 1.0f);
        EXPECT_EQ(ae.m_pQuerySceneLuminance, nullptr);
        const PFX_AUTOFOCUSPARAM& af = Af(v);
        EXPECT_FALSE(af.m_bEnable);
        EXPECT_EQ(af.m_vFocusPoint.x, 0.5f);
        EXPECT_EQ(af.m_vFocusPoint.y, 0.5f);
        EXPECT_TRUE(af.m_bSnapToTarget);
        EXPECT_EQ(af.m_fFocusRateScale, 1024.0f);
        EXPECT_EQ(af.m_fFocusRateImagePlaneExponent, 2.0f);
        EXPECT_EQ(af.m_fFocusRateFocalLengthExponent, 1.0f);
    }
    // With no active view set, PFXVIEW_CURRENT reads the default view, whose adjusted exposure is
    // still the initial 1.
    EXPECT_EQ(m_pipeline->GetAutoExposureAdjusted(PFXVIEW_CURRENT), 1.0f);
    EXPECT_EQ(m_pipeline->GetAutoExposureScreenLuminance(0), 0.0f); // no measurement object
}

TEST_F(PfxPostEffectAutoAdjust, ExposureParametersStoredPerViewOrForAll)
{
    // a view without a measurement object takes the values and answers S_FALSE; brighten values given as -1
    // copy the darken values
    EXPECT_EQ(m_pipeline->SetAutoExposureParameters(1, 0.25f, 0.5f, 4.0f, PFXAAD_PHYSICALTIME, 0.25f, 0.7f, 0.6f, 3.0f,
                                                    -1.0f, -1.0f, -1.0f, 2.0f),
              S_FALSE);
    // The three brighten values 0.7, 0.6 and 3.0 checked below are the darken speed, correction
    // and maximum rate passed above, copied because each brighten argument was -1.
    const PFX_AUTOEXPOSUREPARAM& ae = Ae(1);
    EXPECT_EQ(ae.m_fKeyLuminance, 0.25f);
    EXPECT_EQ(ae.m_fMinExposure, 0.5f);
    EXPECT_EQ(ae.m_fMaxExposure, 4.0f);
    EXPECT_EQ(ae.m_eDelayMode, PFXAAD_PHYSICALTIME);
    EXPECT_EQ(ae.m_fDelay, 0.25f);
    EXPECT_EQ(ae.m_fBrightenSpeed, 0.7f);
    EXPECT_EQ(ae.m_fBrightenCorrection, 0.6f);
    EXPECT_EQ(ae.m_fBrightenMaxRate, 3.0f);
    EXPECT_EQ(ae.m_fNeutralRatio, 2.0f);
    // View 0 still holds its default key, so a single-view call writes only that view's record.
    EXPECT_FLOAT_EQ(Ae(0).m_fKeyLuminance, 0.18f); // other views untouched

    // PFXVIEW_ALL writes each of the three records; brighten speed is given as 0.8 here, so
    // nothing is copied from the darken values.
    EXPECT_EQ(m_pipeline->SetAutoExposureParameters(PFXVIEW_ALL, 0.3f, 0.1f, 10.0f, PFXAAD_FRAMECOUNT, 12.0f, 0.5f,
                                                    0.5f, 1.0f, 0.8f, 0.4f, 2.0f, 1.0f),
              S_FALSE);
    for (int v = 0; v < 3; ++v) {
        EXPECT_EQ(Ae(v).m_fKeyLuminance, 0.3f);
        EXPECT_EQ(Ae(v).m_fBrightenSpeed, 0.8f);
    }
    // After SetActiveView(2), PFXVIEW_CURRENT means view 2, so only record 2 becomes 0.4 while
    // view 1 keeps the 0.3 stored for all views.
    ASSERT_EQ(m_pipeline->SetActiveView(2), S_OK);
    EXPECT_EQ(m_pipeline->SetAutoExposureParameters(PFXVIEW_CURRENT, 0.4f, 0.1f, 10.0f, PFXAAD_FRAMECOUNT, 12.0f, 0.5f,
                                                    0.5f, 1.0f, 0.8f, 0.4f, 2.0f, 1.0f),
              S_FALSE);
    EXPECT_EQ(Ae(2).m_fKeyLuminance, 0.4f);
    EXPECT_EQ(Ae(1).m_fKeyLuminance, 0.3f);
}

TEST_F(PfxPostEffectAutoAdjust, ExposureRefusalsStoreNothing)
{
    // Each case changes one argument of an otherwise valid call; the remaining arguments are fixed
    // in the call below.
    struct Case {
        const char* what;
        float key, minimum, maximum, delay, darkenSpeed, brightenRate, neutral;
        int view;
    };
    // Key luminance 0 and 1 are both refused, so neither end of that range is accepted.
    const Case cases[] = {
        {"key 0", 0.0f, 0.1f, 1.0f, 1.0f, 0.9f, -1.0f, 1.0f, 0},
        {"key 1", 1.0f, 0.1f, 1.0f, 1.0f, 0.9f, -1.0f, 1.0f, 0},
        {"max < min", 0.5f, 2.0f, 1.0f, 1.0f, 0.9f, -1.0f, 1.0f, 0},
        {"negative darken speed", 0.5f, 0.1f, 1.0f, 1.0f, -0.1f, -1.0f, 1.0f, 0},
        {"negative darken copied", 0.5f, 0.1f, 1.0f, 1.0f, -0.5f, 1.0f, 1.0f, 0},
        {"NaN key", NaN, 0.1f, 1.0f, 1.0f, 0.9f, -1.0f, 1.0f, 0},
        {"infinite maximum", 0.5f, 0.1f, Inf, 1.0f, 0.9f, -1.0f, 1.0f, 0},
        {"NaN delay", 0.5f, 0.1f, 1.0f, NaN, 0.9f, -1.0f, 1.0f, 0},
        {"NaN neutral", 0.5f, 0.1f, 1.0f, 1.0f, 0.9f, -1.0f, NaN, 0},
        {"infinite rate", 0.5f, 0.1f, 1.0f, 1.0f, 0.9f, Inf, 1.0f, 0},
        {"view outside", 0.5f, 0.1f, 1.0f, 1.0f, 0.9f, -1.0f, 1.0f, 3},
        {"negative view", 0.5f, 0.1f, 1.0f, 1.0f, 0.9f, -1.0f, 1.0f, -5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(m_pipeline->SetAutoExposureParameters(c.view, c.key, c.minimum, c.maximum, PFXAAD_FRAMECOUNT, c.delay,
                                                        c.darkenSpeed, 0.5f, 1.0f, 0.9f, 0.5f, c.brightenRate,
                                                        c.neutral),
                  E_INVALIDARG)
            << c.what;
        // After each refusal all three records still hold their defaults, showing that a refused
        // call stores nothing, not even in views other than the one named.
        for (int v = 0; v < 3; ++v) {
            EXPECT_FLOAT_EQ(Ae(v).m_fKeyLuminance, 0.18f) << c.what;
            EXPECT_EQ(Ae(v).m_fMinExposure, 1.1754944e-38f) << c.what;
            EXPECT_EQ(Ae(v).m_fDelay, -1.0f) << c.what;
        }
    }
    // A NaN key or an infinite exposure is refused, and the adjusted exposure of view 0 stays at
    // its initial 1.
    EXPECT_EQ(m_pipeline->ResetAutoExposure(0, NaN, 1.0f), E_INVALIDARG);
    EXPECT_EQ(m_pipeline->ResetAutoExposure(0, 0.18f, Inf), E_INVALIDARG);
    EXPECT_EQ(Ae(0).m_fExposureAdjusted, 1.0f);
    // The enable call checks the view index too; 7 lies beyond the three views.
    EXPECT_EQ(m_pipeline->SetAutoExposureEnable(7, true), E_INVALIDARG);
}

TEST_F(PfxPostEffectAutoAdjust, EnableNeedsAMeasurementAndResetRestartsTheView)
{
    // no measurement object: the flag stays off and the answer is S_FALSE
    EXPECT_EQ(m_pipeline->SetAutoExposureEnable(PFXVIEW_ALL, true), S_FALSE);
    EXPECT_EQ(m_pipeline->SetAutoFocusEnable(0, true), S_FALSE);
    for (int v = 0; v < 3; ++v) {
        EXPECT_FALSE(m_pipeline->GetAutoExposureEnable(v));
        EXPECT_FALSE(m_pipeline->GetAutoFocusEnable(v));
    }
    // Even without a measurement object the reset stores the exposure 2.5 and restarts the frame
    // index at 0, answering S_FALSE; view 0 keeps 1.
    EXPECT_EQ(m_pipeline->ResetAutoExposure(1, 0.18f, 2.5f), S_FALSE);
    EXPECT_EQ(Ae(1).m_fExposureAdjusted, 2.5f);
    EXPECT_EQ(Ae(1).m_iSubProcessFrameIndex, 0);
    EXPECT_EQ(m_pipeline->GetAutoExposureAdjusted(1), 2.5f);
    EXPECT_EQ(Ae(0).m_fExposureAdjusted, 1.0f);
    // The focus reset applies to every view, so each one reports the distance 12.
    EXPECT_EQ(m_pipeline->ResetAutoFocus(PFXVIEW_ALL, 12.0f), S_FALSE);
    for (int v = 0; v < 3; ++v) EXPECT_EQ(m_pipeline->GetAutoFocusDistanceAdjusted(v), 12.0f);
}

TEST_F(PfxPostEffectAutoAdjust, FocusParametersAndRefusals)
{
    // The arguments are view 2, focus point (0.25, 0.75), distance range 0.5 to 50, delay mode and
    // delay 0.2, snap off, speed 0.5, rate scale 100 and the two rate exponents.
    EXPECT_EQ(m_pipeline->SetAutoFocusParameters(2, 0.25f, 0.75f, 0.5f, 50.0f, PFXAAD_PHYSICALTIME, 0.2f, false, 0.5f,
                                                 100.0f, 1.5f, 0.5f),
              S_FALSE);
    const PFX_AUTOFOCUSPARAM& af = Af(2);
    EXPECT_EQ(af.m_vFocusPoint.x, 0.25f);
    EXPECT_EQ(af.m_vFocusPoint.y, 0.75f);
    EXPECT_EQ(af.m_fMinFocusDistance, 0.5f);
    EXPECT_EQ(af.m_fMaxFocusDistance, 50.0f);
    EXPECT_EQ(af.m_eDelayMode, PFXAAD_PHYSICALTIME);
    EXPECT_FALSE(af.m_bSnapToTarget);
    EXPECT_EQ(af.m_fFocusSpeed, 0.5f);
    EXPECT_EQ(af.m_fFocusRateScale, 100.0f);
    // View 1 keeps the default rate scale 1024, so the call touched only view 2.
    EXPECT_EQ(Af(1).m_fFocusRateScale, 1024.0f);

    struct Case {
        const char* what;
        float x, minimum, maximum, speed, rate;
    };
    const Case cases[] = {
        {"max < min", 0.5f, 2.0f, 1.0f, 0.9f, 1.0f},      {"negative speed", 0.5f, 0.1f, 1.0f, -0.1f, 1.0f},
        {"negative rate", 0.5f, 0.1f, 1.0f, 0.9f, -1.0f}, {"NaN point", NaN, 0.1f, 1.0f, 0.9f, 1.0f},
        {"infinite max", 0.5f, 0.1f, Inf, 0.9f, 1.0f},    {"NaN speed", 0.5f, 0.1f, 1.0f, NaN, 1.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(m_pipeline->SetAutoFocusParameters(0, c.x, 0.5f, c.minimum, c.maximum, PFXAAD_FRAMECOUNT, -1.0f, true,
                                                     c.speed, c.rate, 2.0f, 1.0f),
                  E_INVALIDARG)
            << c.what;
        // View 0's defaults, focus point x 0.5, the largest finite float as maximum distance and
        // speed 0.9, must survive every refused call.
        EXPECT_EQ(Af(0).m_vFocusPoint.x, 0.5f) << c.what;
        EXPECT_EQ(Af(0).m_fMaxFocusDistance, 3.4028235e38f) << c.what;
        EXPECT_EQ(Af(0).m_fFocusSpeed, 0.9f) << c.what;
    }
    // A NaN distance is refused by the focus reset.
    EXPECT_EQ(m_pipeline->ResetAutoFocus(0, NaN), E_INVALIDARG);
    // View 3 is out of range with three views, so otherwise valid parameters are still refused.
    EXPECT_EQ(m_pipeline->SetAutoFocusParameters(3, 0.5f, 0.5f, 0.1f, 1.0f, PFXAAD_FRAMECOUNT, -1.0f, true, 0.9f, 1.0f,
                                                 2.0f, 1.0f),
              E_INVALIDARG);
}
