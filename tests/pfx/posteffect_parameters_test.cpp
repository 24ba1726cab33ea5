// The pipeline's parameters on an initialised pipeline: the scene camera and its fallbacks, the lens and
// the depth factor it fixes with the conversions between the depth encodings, the glare, vignette and tone
// map with their refusals, the multisample mode (real 4-sample buffers of this machine's device), the
// feature switches and the remaining settings, and the refusal of values that are not finite numbers.
#include "D3D9Seam.h"
#include "PostEffectTestFixture.h"
#include "gpu/GPUResourceManage.h"
#include "gpu/gpuclassutil.h"

#include <cmath>
#include <functional>
#include <limits>

using namespace PPFX;
using PfxTest::Capture;

namespace {

// Builds on PostEffectTest, which provides D3DDevice and ReadPixel; each test initialises its own
// pipeline through Initialized.
class PfxPostEffectParameters : public PfxTest::PostEffectTest {
protected:
    // The pipeline is released first, so its GPU resources leave the registry and the texture
    // utility's count before both are checked; the base TearDown runs last.
    void TearDown() override
    {
        m_pipeline.reset();
        EXPECT_EQ(CGPUResourceManage::GetNumGPUResourceReferenced(), 0) << "registry entries left";
        EXPECT_EQ(CSingleTextureUtil::GetRefCount(), 0);
        PostEffectTest::TearDown();
    }

    // Glare quality 3: the smallest glare buffers that fit the 64 x 64 test device (16 pixels).
    CPostEffect& Initialized(uint32_t flags = 0, int dof = 0, const PFX_INITPARAM& param = PFX_INITPARAM())
    {
        // The new pipeline is constructed before the old one is deleted, and any CPostEffect& from
        // an earlier call dangles afterwards, so tests that call Initialized twice stop using the
        // first reference.
        m_pipeline.reset(new CPostEffect());
        PFX_DEVICEPARAM dp = {D3DDevice(), nullptr};
        // On failure the captured messages are printed; they are then cleared so a test sees only
        // what its own calls report.
        EXPECT_EQ(m_pipeline->Initialize(&dp, 3, dof, flags, &param), S_OK) << Capture::text();
        Capture::clear();
        return *m_pipeline;
    }

    std::unique_ptr<CPostEffect> m_pipeline;
};

// NaN and both infinities are the three values the finiteness check must refuse.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

} // namespace

TEST_F(PfxPostEffectParameters, PerspectiveFallbacksAndCombinedSetter)
{
    CPostEffect& p = Initialized();
    // Near 0, far −5 and field of view 0 are all replaced by defaults: near 1, far 1000 and
    // 0.7853982 radians, whose half-angle tangent is tan(0.3926991) = 0.4142136.
    EXPECT_EQ(p.SetRenderScenePerspective(0.0f, -5.0f, 0.0f), S_OK);
    EXPECT_EQ(p.GetRenderSceneNear(), 1.0f);
    EXPECT_EQ(p.GetRenderSceneFar(), 1000.0f);
    EXPECT_NEAR(p.GetRenderSceneFieldOfView(), 0.7853982f, 1e-7f);
    EXPECT_NEAR(p.GetRenderSceneTanHalfFieldOfView(), 0.4142136f, 1e-7f);
    // a full angle of 180 degrees or more has no tangent: 45 degrees too
    EXPECT_EQ(p.SetRenderScenePerspective(2.0f, 50.0f, 4.0f), S_OK);
    EXPECT_NEAR(p.GetRenderSceneFieldOfView(), 0.7853982f, 1e-7f);
    EXPECT_EQ(p.GetRenderSceneNear(), 2.0f);

    ASSERT_EQ(p.SetRenderSceneLuminanceScale(2.0f), S_OK);
    // Luminance scale 0 makes the call fail, yet near, far, field of view and elapsed time are
    // stored, and the scale keeps the 2 set just before.
    EXPECT_EQ(p.SetRenderSceneParameters(10.0f, 100.0f, 1.0f, 0.02f, 0.0f), E_INVALIDARG);
    EXPECT_NE(Capture::text().find("SceneLuminanceScale mest be greater than zero."), std::string::npos);
    EXPECT_EQ(p.GetRenderSceneNear(), 10.0f);
    EXPECT_EQ(p.GetRenderSceneFar(), 100.0f);
    EXPECT_NEAR(p.GetRenderSceneFieldOfView(), 1.0f, 1e-6f);
    EXPECT_EQ(p.GetRenderSceneElapsedTime(), 0.02f);
    EXPECT_EQ(p.GetRenderSceneLuminanceScale(), 2.0f);
    // 0.5 matches the default exposure 1 divided by the luminance scale 2.
    EXPECT_EQ(p.GetEffectiveTonemapExposure(), 0.5f);

    // the frustum and projection of the scene record (aspect 1 on the 64 x 64 test device)
    float l, r, b, t;
    // Top is near × tan(fov / 2) = 10 × tan(0.5), and with aspect 1 the frustum is symmetric.
    ASSERT_EQ(p.GetRenderSceneFrustum(&l, &r, &b, &t, true), S_OK);
    EXPECT_NEAR(t, 10.0f * std::tan(0.5f), 1e-5f);
    EXPECT_EQ(l, -r);
    const MATRIXT44<float> m = p.GetRenderSceneProjectionMatrix(true, true, false);
    // m(1,1) = 1 / tan(fov / 2) and m(2,2) = far / (far − near) = 100 / 90.
    EXPECT_NEAR(m(1, 1), 1.0f / std::tan(0.5f), 1e-5f);
    EXPECT_NEAR(m(2, 2), 100.0f / 90.0f, 1e-5f);
    EXPECT_EQ(m(2, 3), 1.0f);
    Capture::clear();
}

TEST_F(PfxPostEffectParameters, ValuesThatAreNotFiniteAreRefusedAndNeverStored)
{
    // The two flags let the lens-distortion and feedback setters act instead of answering S_FALSE,
    // so their values reach the finiteness check.
    CPostEffect& p = Initialized(PFXINIT_LENSDISTORTION | PFXINIT_FEEDBACK);
    struct Case {
        const char* name;
        std::function<HRESULT(float)> set;
        std::function<float()> get;
    };
    // Declared before the table because the gaussian case's lambda holds it by reference.
    const VECTORT4<float> radius(1.0f);
    // Each case passes the tested value in one argument, keeps the other arguments finite, and
    // pairs the setter with a getter that reads the value the setter would change.
    const Case cases[] = {
        {"perspective", [&](float f) { return p.SetRenderScenePerspective(f, 100.0f, 1.0f); },
         [&] { return p.GetRenderSceneNear(); }},
        {"reference", [&](float f) { return p.SetRenderSceneReferencePerspective(1.0f, 100.0f, f); },
         [&] { return p.GetReferenceFieldOfView(); }},
        {"elapsed", [&](float f) { return p.SetRenderSceneElapsedTime(f); },
         [&] { return p.GetRenderSceneElapsedTime(); }},
        {"luminance scale", [&](float f) { return p.SetRenderSceneLuminanceScale(f); },
         [&] { return p.GetRenderSceneLuminanceScale(); }},
        {"lens", [&](float f) { return p.SetDepthOfFieldByFnumber(f, 2.8f, 0.036f); },
         [&] { return p.GetApertureParam(); }},
        {"image plane", [&](float f) { return p.SetDepthOfFieldByDiameter(3.0f, 0.01f, f); },
         [&] { return p.GetImagePlaneSize(); }},
        {"glare", [&](float f) { return p.SetGlareParameters(f, 0.5f, PFXGBP_THRESHOLD, 1.0f); },
         [&] { return p.GetGlareLuminanceScale(); }},
        {"vignette", [&](float f) { return p.SetVignetteParameters(0.5f, f); },
         [&] { return p.GetVignetteFovDependence(); }},
        {"exposure", [&](float f) { return p.SetTonemapExposure(f); }, [&] { return p.GetTonemapExposure(); }},
        {"mapping", [&](float f) { return p.SetTonemapFunction(PFXTM_REINHARD, f); },
         [&] { return p.GetTonemapMappingFactorA(); }},
        {"back end", [&](float f) { return p.SetTonemapBackEnd(f, 0.0f); }, [&] { return p.GetTonemapBackEnd0(); }},
        {"colour", [&](float f) { return p.SetTonemapColor(f, 0.0f, 0.0f, 1.0f); },
         [&] { return p.RefTonemapColor().x; }},
        {"scene colour", [&](float f) { return p.SetSceneColorMatrix(f, 0, 0, 0, 1, 0, 0, 0, 1); },
         [&] { return p.RefSceneColorMatrix()(0, 0); }},
        {"resample", [&](float f) { return p.SetTonemapResampleFilter(PFXRSF_LINEAR, f); },
         [&] { return p.GetTonemapResampleFilterParam(); }},
        {"bloom", [&](float f) { return p.SetBloomScale(f); }, [&] { return p.GetBloomScale(); }},
        {"distortion", [&](float f) { return p.SetLensDistortionSceneFieldOfView(f); },
         [&] { return p.GetLensDistortionAmount(); }},
        {"gaussian", [&](float f) { return p.SetGaussianBlurParameters(&radius, f); },
         [&] { return p.GetGaussianBlurFalloff(); }},
        {"motion blur", [&](float f) { return p.SetMotionBlurParameters(f, 0.1f, -1, -1, 1.0f); },
         [&] { return p.GetMotionBlurParam0(); }},
        {"falloff", [&](float f) { return p.SetMotionBlurCameraFalloff(1.0f, f); },
         [&] { return p.GetMotionBlurCameraFalloffFar(); }},
        {"feedback", [&](float f) { return p.SetFeedbackParameters(f, 0.5f, 0.0f); },
         [&] { return p.GetFeedbackBlendFactor(); }},
        {"viewport", [&](float f) { return p.SetTonemapViewportScale(f, 1.0f, 0.0f, 0.0f); },
         [&] { return p.RefTonemapViewportScale().x; }},
        {"remap", [&](float f) { return p.SetApertureRemapFactor(f); }, [&] { return p.GetApertureRemapFactor(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Read once, so all three refusals are compared with the same stored value.
        const float before = c.get();
        for (float bad : {kNaN, kInf, -kInf}) {
            Capture::clear();
            EXPECT_EQ(c.set(bad), E_INVALIDARG);
            // A refused value must leave the stored one untouched.
            EXPECT_EQ(c.get(), before);
            EXPECT_NE(Capture::text().find("is not a finite number"), std::string::npos);
        }
    }
    Capture::clear();
}

TEST_F(PfxPostEffectParameters, LensDepthFactorAndConversions)
{
    CPostEffect& p = Initialized();
    // The default lens (focus distance 0) is no lens: the plain depth factor with the far plane as base.
    EXPECT_EQ(p.GetFocalLength(), 0.0f);
    // With no lens the base distance is the far plane, which is 1000 by default.
    EXPECT_EQ(p.GetDepthFactorBaseDistance(), 1000.0f);
    // (1, 0, 1, 0) is a scale of 1 and an offset of 0 in each direction: converting a format to
    // itself changes nothing.
    EXPECT_EQ(p.GetDepthConversionFactor(PFXDFFMT_EFFECTFACTOR, PFXDFFMT_EFFECTFACTOR),
              VECTORT4<float>(1.0f, 0.0f, 1.0f, 0.0f));
    // Forward scale and offset: depth value 1 maps to 999 × 1 − 999 = 0.
    const VECTORT4<float> v = p.GetDepthConversionFactor(PFXDFFMT_DEPTHVALUE, PFXDFFMT_EFFECTFACTOR);
    EXPECT_FLOAT_EQ(v.x, 999.0f);
    EXPECT_FLOAT_EQ(v.y, -999.0f);
    EXPECT_FLOAT_EQ(v.x * 1.0f + v.y, 0.0f); // the far plane is the base distance
    float out[4] = {9, 9, 9, 9};
    // Without a lens the call answers S_FALSE and leaves the output untouched, so the 9 placed
    // there survives.
    EXPECT_EQ(p.GetDepthOfFieldFactorScaleOffset(out), S_FALSE);
    EXPECT_EQ(out[0], 9.0f);

    // A real lens: the stage's optics and its factor mapping, focused at 10.
    ASSERT_EQ(p.SetDepthOfFieldByFnumber(10.0f, 2.8f, 0.036f), S_OK);
    // Setting the lens marks it dirty; the lens getters below recompute it, so the flag reads
    // clear afterwards.
    EXPECT_TRUE(p.GetLensParametersDirty());
    EXPECT_NEAR(p.GetFocusDistance(), 10.0f, 1e-4f);
    EXPECT_GT(p.GetFocalLength(), 0.0f);
    EXPECT_NEAR(p.GetApertureFnumber(), 2.8f, 1e-5f);
    // The diameter is the focal length divided by the f-number.
    EXPECT_NEAR(p.GetApertureDiameter(), p.GetFocalLength() / 2.8f, 1e-6f);
    EXPECT_FALSE(p.GetLensParametersDirty());
    // With a lens the base distance becomes the focus distance instead of the far plane.
    EXPECT_EQ(p.GetDepthFactorBaseDistance(), 10.0f);
    EXPECT_EQ(p.GetDepthOfFieldFactorScaleOffset(out), S_OK);
    // The copy matches the depth-of-field stage's own scale and offset.
    EXPECT_EQ(VECTORT4<float>(out[0], out[1], out[2], out[3]), p.GetDepthOfField()->RefDepthOfFieldFactorScaleOffset());
    // depth value -> optimized factor and back: the inverse pair
    const VECTORT4<float> to = p.GetDepthConversionFactor(PFXDFFMT_DEPTHVALUE, PFXDFFMT_EFFECTFACTOR_OPTIMIZED);
    const VECTORT4<float> back = p.GetDepthConversionFactor(PFXDFFMT_EFFECTFACTOR_OPTIMIZED, PFXDFFMT_DEPTHVALUE);
    // The z and w of one direction are the x and y of the other, so the two conversions undo each
    // other.
    EXPECT_FLOAT_EQ(back.x, to.z);
    EXPECT_FLOAT_EQ(back.y, to.w);
    // A negative image-plane size keeps the one before; the rest is taken.
    ASSERT_EQ(p.SetDepthOfFieldByFnumber(20.0f, 4.0f, -1.0f), S_OK);
    EXPECT_EQ(p.GetImagePlaneSize(), 0.036f);
    // The f-number 4 is taken, although the image-plane size is not.
    EXPECT_EQ(p.GetApertureParam(), 4.0f);
    EXPECT_TRUE(Capture::asserts().empty()) << Capture::text();
}

TEST_F(PfxPostEffectParameters, MotionBlurFalloffFixesTheDepthFactorWithoutDepthOfField)
{
    // Depth of field −1 gives no stage, so the motion-blur falloff alone sets the depth factor.
    CPostEffect& p = Initialized(PFXINIT_MOTIONBLUR, -1);
    ASSERT_EQ(p.SetMotionBlurEnable(true), S_OK);
    ASSERT_EQ(p.SetMotionBlurCameraFalloff(10.0f, 50.0f), S_OK);
    // The base distance is the near falloff distance, 10.
    EXPECT_EQ(p.GetDepthFactorBaseDistance(), 10.0f);
    const VECTORT4<float> so = p.GetDepthFactorScaleOffset();
    // Scale 1.25 = 1 / (1 − 10/50) = 1 / 0.8, and z holds the 0.8 that undoes it.
    EXPECT_FLOAT_EQ(so.x, 1.25f);
    EXPECT_FLOAT_EQ(so.z, 0.8f);
    // the effect factor of the falloff distances: 0 at 10, 1 at 50
    auto factor = [&](float d) { return (1.0f - 10.0f / d) * so.x + so.y; };
    // At d = 10 the term 1 − 10/10 is 0; at d = 50 it is 0.8, and 0.8 × 1.25 = 1.
    EXPECT_NEAR(factor(10.0f), 0.0f, 1e-6f);
    EXPECT_NEAR(factor(50.0f), 1.0f, 1e-6f);
    // the motion blur parameters: the last value is kept at 1 or more
    ASSERT_EQ(p.SetMotionBlurParameters(1.0f, 0.1f, -1, -1, 0.3f), S_OK);
    // The 0.3 passed is raised to 1.
    EXPECT_EQ(p.GetMotionBlurParam4(), 1.0f);
    // Mode 3 is refused and the default mode stays.
    EXPECT_EQ(p.SetMotionBlurMode(3), E_INVALIDARG);
    EXPECT_EQ(p.GetMotionBlurMode(), PFXMB_CAMERA_ROTATION_PERSPECTIVE);
    Capture::clear();
}

TEST_F(PfxPostEffectParameters, ToneMapFunctionAndExposureRefusals)
{
    {
        // Glare-only LDR remap, which limits the tone-map functions accepted below.
        CPostEffect& p = Initialized(PFXDR_LDR_REMAP_GLARE);
        // Function −1 is accepted; factor A becomes 1 and B becomes 1/4 = 0.25 from the 4 passed.
        EXPECT_EQ(p.SetTonemapFunction(-1, 4.0f), S_OK);
        EXPECT_EQ(p.GetTonemapFunction(), -1);
        EXPECT_EQ(p.GetTonemapMappingFactorA(), 1.0f);
        EXPECT_EQ(p.GetTonemapMappingFactorB(), 0.25f);
        // a plain LDR tone map cannot be drawn from a remapped glare source: refused, the one in force kept
        EXPECT_EQ(p.SetTonemapFunction(PFXTM_REINHARD, 2.0f), E_INVALIDARG);
        EXPECT_EQ(p.GetTonemapFunction(), -1);
        EXPECT_EQ(p.GetTonemapMappingFactorB(), 0.25f);
        // The remap variant of the same function is accepted under this mode.
        EXPECT_EQ(p.SetTonemapFunction(PFXTM_LDR_REMAP_REINHARD, 2.0f), S_OK);
    }
    // Replaces the first pipeline; with the default flags only the non-remap variants are
    // accepted.
    CPostEffect& p = Initialized();
    EXPECT_EQ(p.SetTonemapFunction(PFXTM_REMAP_LOG, 8.0f), E_INVALIDARG);
    EXPECT_EQ(p.SetTonemapFunction(PFXTM_LOG, 8.0f), S_OK);
    // For PFXTM_LOG the 8 goes to factor A, and B is 1.
    EXPECT_EQ(p.GetTonemapMappingFactorA(), 8.0f);
    EXPECT_EQ(p.GetTonemapMappingFactorB(), 1.0f);
    for (float exposure : {0.0f, -1.0f}) {
        EXPECT_EQ(p.SetTonemapExposure(exposure), E_INVALIDARG);
        // Both values are refused and the default exposure 1 stays.
        EXPECT_EQ(p.GetTonemapExposure(), 1.0f);
    }
    // the combined setter runs every step: the mapping factor 0 is refused, exposure and back end are taken
    EXPECT_EQ(p.SetTonemapParameters(2.0f, 0.5f, PFXTM_LINEAR, 0.0f, 0.25f), E_INVALIDARG);
    EXPECT_EQ(p.GetTonemapExposure(), 2.0f);
    EXPECT_EQ(p.GetTonemapBackEnd0(), 0.5f);
    EXPECT_EQ(p.GetTonemapBackEnd1(), 0.25f);
    // The refused step changes neither the function nor its factor.
    EXPECT_EQ(p.GetTonemapFunction(), PFXTM_LOG);
    EXPECT_EQ(p.GetTonemapMappingFactorA(), 8.0f);
    // scene colour matrix: column by column into the upper 3 x 3
    ASSERT_EQ(p.SetSceneColorMatrix(1, 2, 3, 4, 5, 6, 7, 8, 9), S_OK);
    // The second argument lands at (1, 0) and the fourth at (0, 1); row and column 3 stay as in
    // the identity, with no offset.
    EXPECT_EQ(p.RefSceneColorMatrix()(1, 0), 2.0f);
    EXPECT_EQ(p.RefSceneColorMatrix()(0, 1), 4.0f);
    EXPECT_EQ(p.RefSceneColorMatrix()(3, 3), 1.0f);
    EXPECT_EQ(p.RefSceneColorMatrix()(3, 0), 0.0f);
    Capture::clear();
}

TEST_F(PfxPostEffectParameters, GlareAndVignette)
{
    CPostEffect& p = Initialized();
    // A remap factor below 0.001 is raised to 0.001.
    EXPECT_EQ(p.SetGlareParameters(2.0f, 0.5f, PFXGBP_THRESHOLD, 0.0005f), S_OK);
    EXPECT_EQ(p.GetGlareRemapFactor(), 0.001f);
    // Factor 0 fails the whole call, so threshold and luminance scale keep the 0.5 and 2 from the
    // call before.
    EXPECT_EQ(p.SetGlareParameters(3.0f, 0.7f, PFXGBP_THRESHOLD, 0.0f), E_FAIL);
    EXPECT_NE(Capture::text().find("GlareRemapFactor must be greater than 0.0."), std::string::npos);
    EXPECT_EQ(p.GetGlareThreshold(), 0.5f);
    EXPECT_EQ(p.GetGlareLuminanceScale(), 2.0f);
    // Bright-pass value 2 is refused and PFXGBP_THRESHOLD stays.
    EXPECT_EQ(p.SetGlareParameters(3.0f, 0.7f, 2, 1.0f), E_INVALIDARG);
    EXPECT_EQ(p.GetGlareBrightPass(), PFXGBP_THRESHOLD);

    // Refused shapes leave the default PFXGS_BLOOM in place.
    for (int shape : {-2, 14, 100}) EXPECT_EQ(p.SetGlareShape(shape), E_INVALIDARG) << shape;
    EXPECT_EQ(p.GetGlareShape(), PFXGS_BLOOM);
    EXPECT_EQ(p.SetGlareShape(PFXGS_USERDEFINED), S_OK);
    PFX_GLARESHAPEDEF def;
    // Index 14, index −1 and a null output all give nullptr.
    EXPECT_EQ(p.GetGlareShapeDefinition(&def, 14), nullptr);
    EXPECT_EQ(p.GetGlareShapeDefinition(&def, -1), nullptr);
    EXPECT_EQ(p.GetGlareShapeDefinition(nullptr, 1), nullptr);
    // On success the definition is copied into def and def's address is returned.
    ASSERT_EQ(p.GetGlareShapeDefinition(&def, PFXGS_BLOOM), &def);
    EXPECT_EQ(def.m_fGlareLuminance, 1.0f);
    EXPECT_EQ(def.m_fBloomLuminance, 1.0f);
    EXPECT_EQ(def.m_fStarLuminance, 0.0f);
    EXPECT_EQ(def.m_nBloomChromaticLevel, 4);
    EXPECT_EQ(def.m_fGhostLevelFactor, 1.0f);
    ASSERT_EQ(p.GetGlareShapeDefinition(&def, PFXGS_LENSFLARE), &def);
    EXPECT_EQ(def.m_fGhostLuminance, 1.0f);

    // A non-zero intensity turns the vignette on.
    ASSERT_EQ(p.SetVignetteParameters(0.8f, 0.2f), S_OK);
    EXPECT_TRUE(p.GetVignetteEnable());
    // Intensity 0 turns the vignette off and stores neither value: intensity and field-of-view
    // dependence keep 0.8 and 0.2.
    ASSERT_EQ(p.SetVignetteParameters(0.0f, 0.3f), S_OK);
    EXPECT_FALSE(p.GetVignetteEnable());
    EXPECT_EQ(p.GetVignetteFovDependence(), 0.2f);
    EXPECT_EQ(p.GetVignetteIntensity(), 0.8f);
    Capture::clear();
}

TEST_F(PfxPostEffectParameters, MultisampleModesOnRealBuffers)
{
    {
        // One-sample buffers without a single-sample depth buffer.
        CPostEffect& p = Initialized();
        // Accepted, but with no single-sample depth buffer the buffers stay automatic.
        EXPECT_EQ(p.SetMultisampleMode(PFXMSM_PREFER_SINGLESAMPLE), S_OK);
        EXPECT_EQ(p.GetMultisampleBufferMode(), EMSBM_AUTOMULTISAMPLEBUFFER);
        // The single-sample mode, the multisample mode and the unknown value 7 are all refused,
        // and the buffer mode is unchanged.
        EXPECT_EQ(p.SetMultisampleMode(PFXMSM_SINGLESAMPLE), E_INVALIDARG);
        EXPECT_NE(Capture::text().find("Cannot set multisample mode to PFXMSM_SINGLESAMPLE."), std::string::npos);
        EXPECT_EQ(p.SetMultisampleMode(PFXMSM_MULTISAMPLE), E_INVALIDARG);
        EXPECT_EQ(p.SetMultisampleMode(7), E_INVALIDARG);
        EXPECT_EQ(p.GetMultisampleBufferMode(), EMSBM_AUTOMULTISAMPLEBUFFER);
    }
    // 4 samples, and a single-sample depth buffer beside the multisampled one.
    PFX_INITPARAM param;
    param.m_iMultisampleCount = 4;
    param.m_eEffectBufferFormat = D3DFMT_A8R8G8B8;
    CPostEffect& p = Initialized(PFXINIT_SINGLESAMPLEDEPTHBUFFER, -1, param);
    CRenderTexture* scene = p.GetRenderSceneTexture();
    ASSERT_NE(scene, nullptr);
    // The scene texture is created with four samples.
    EXPECT_EQ(scene->RefInitParam().m_eMultisampleType, GPUMULTISAMPLE_4_SAMPLES);
    EXPECT_EQ(p.SetMultisampleMode(PFXMSM_PREFER_SINGLESAMPLE), S_OK);
    // With a single-sample depth buffer beside the multisampled one, preferring one sample forces
    // single-sample buffers.
    EXPECT_EQ(p.GetMultisampleBufferMode(), EMSBM_FORCESINGLESAMPLEBUFFER);
    EXPECT_EQ(p.SetMultisampleMode(PFXMSM_MULTISAMPLE), S_OK);
    EXPECT_EQ(p.GetMultisampleBufferMode(), EMSBM_AUTOMULTISAMPLEBUFFER);

    // The scene drawn into the 4-sample buffer is resolved into the texture the effects read.
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    // Clears colour and depth, with the colour set to opaque green.
    ASSERT_EQ(p.BeginPostEffectScene(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, green, -1.0f, 0, -1), S_OK);
    // The begin/end flag is cleared by hand before the resolve.
    p.SetInBeginEnd(false);
    ASSERT_EQ(p.ResolveAllCurrentRenderTextures(), S_OK);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(static_cast<IDirect3DTexture9*>(scene->GetGPUTexture()->GetD3DBaseTexture())->GetSurfaceLevel(0, &level),
              D3D_OK);
    // 0xFF00FF00 is opaque green in A8R8G8B8 byte order (alpha, red, green, blue), so pixel (7, 9)
    // shows the resolved clear colour.
    EXPECT_EQ(ReadPixel(level, 7, 9), 0xFF00FF00u);
    // GetSurfaceLevel added a reference that must be released.
    level->Release();
    Capture::clear();
}

TEST_F(PfxPostEffectParameters, FeatureSwitchesAnswerSFalseWithoutTheirFlag)
{
    struct Switch {
        const char* warning;
        std::function<HRESULT(CPostEffect&, bool)> set;
        std::function<bool(CPostEffect&)> get;
    };
    // Each entry pairs the flag text the warning must contain with the matching setter and getter.
    const Switch switches[] = {
        {"PFXINIT_LENSDISTORTION flag", [](CPostEffect& p, bool b) { return p.SetLensDistortionEnable(b); },
         [](CPostEffect& p) { return p.GetLensDistortionEnable(); }},
        {"PFXINIT_APERTUREAIRYDISC flag", [](CPostEffect& p, bool b) { return p.SetApertureAiryDiscEnable(b); },
         [](CPostEffect& p) { return p.GetApertureAiryDiscEnable(); }},
        {"PFXINIT_GAUSSIANBLUR flag", [](CPostEffect& p, bool b) { return p.SetGaussianBlurEnable(b); },
         [](CPostEffect& p) { return p.GetGaussianBlurEnable(); }},
        {"PFXINIT_MOTIONBLUR flag", [](CPostEffect& p, bool b) { return p.SetMotionBlurEnable(b); },
         [](CPostEffect& p) { return p.GetMotionBlurEnable(); }},
        {"PFXINIT_FEEDBACK flag", [](CPostEffect& p, bool b) { return p.SetFeedbackEnable(b); },
         [](CPostEffect& p) { return p.GetFeedbackEnable(); }},
    };
    {
        // Depth of field −1 and no feature flags, so every switch lacks its flag.
        CPostEffect& p = Initialized(0, -1);
        for (const Switch& s : switches) {
            SCOPED_TRACE(s.warning);
            Capture::clear();
            // Enabling answers S_FALSE, reads back false and warns with the flag's name.
            EXPECT_EQ(s.set(p, true), S_FALSE);
            EXPECT_FALSE(s.get(p));
            EXPECT_NE(Capture::text().find(s.warning), std::string::npos);
            Capture::clear();
            // Disabling also answers S_FALSE, but without a message.
            EXPECT_EQ(s.set(p, false), S_FALSE);
            EXPECT_TRUE(Capture::text().empty());
        }
        // the parameters are stored all the same
        EXPECT_EQ(p.SetFeedbackParameters(0.5f, -1.0f, 0.0f), S_FALSE);
        EXPECT_EQ(p.GetFeedbackBlendFactor(), 0.5f);
    }
    // On this pipeline every switch answers S_OK and reads back true.
    CPostEffect& p = Initialized(PFXINIT_LENSDISTORTION | PFXINIT_FEEDBACK, -1);
    for (const Switch& s : switches) {
        SCOPED_TRACE(s.warning);
        EXPECT_EQ(s.set(p, true), S_OK);
        EXPECT_TRUE(s.get(p));
    }
    Capture::clear();
}

TEST_F(PfxPostEffectParameters, RemainingSettings)
{
    PFX_INITPARAM param;
    // Two auxiliary effect buffers give the three-step ring below.
    param.m_nAuxiliaryEffectBuffers = 2;
    CPostEffect& p = Initialized(0, -1, param);
    // Zero scales become 1, while the 0.25 offsets are kept.
    EXPECT_EQ(p.SetTonemapViewportScale(0.0f, 0.0f, 0.25f, 0.25f), S_OK);
    EXPECT_EQ(p.RefTonemapViewportScale(), VECTORT4<float>(1.0f, 1.0f, 0.25f, 0.25f));

    // the effect-buffer ring: first -> aux -> aux + 1 -> first
    const uint32_t first = p.GetBufferIndex_RenderSceneHdr();
    const uint32_t aux = p.GetBufferIndex_EffectBufferAuxiliary();
    EXPECT_EQ(p.GetNextEffectBufferIndex(first), aux);
    EXPECT_EQ(p.GetNextEffectBufferIndex(aux), aux + 1);
    // After the second auxiliary buffer the ring returns to the first.
    EXPECT_EQ(p.GetNextEffectBufferIndex(aux + 1), first);

    // diaphragm rotation at the default 45 degrees
    const float b = 0.7853982f;
    for (int mode : {0, 1, 2}) {
        // With these arguments, modes 0, 1 and 2 all leave the default rotation of 0.7853982
        // radians.
        ASSERT_EQ(p.SetDiaphragmRotate(1.0f, 0.0f, mode), S_OK);
        EXPECT_NEAR(p.GetDiaphragmRotation(), b, 1e-6f) << mode;
    }
    // In direct-angle mode the rotation is the sum 0.5 + 0.125 = 0.625.
    ASSERT_EQ(p.SetDiaphragmRotate(0.5f, 0.125f, PFXDIAROT_ANGLE_DIRECT), S_OK);
    EXPECT_EQ(p.GetDiaphragmRotation(), 0.625f);

    // spaces: without a remap mode both stay HDR
    EXPECT_EQ(p.SetThresholdSpace(PFXDRS_LDR_POSTTONEMAP), S_OK);
    EXPECT_TRUE(p.GetGlareThresholdHdr());
    // Downsample space 5 is refused.
    EXPECT_EQ(p.SetDownsampleSpace(5), E_INVALIDARG);
    // The filter is a static of CRenderTexture, so it outlives this pipeline and is read from the
    // class.
    EXPECT_EQ(p.SetDownsampleFilter(1), S_OK);
    EXPECT_EQ(CRenderTexture::GetDownSampleFilter(), EDOWNSAMPLEFILTER_LINEAR);
    // 4 is refused and linear stays.
    EXPECT_EQ(p.SetDownsampleFilter(4), E_INVALIDARG);
    EXPECT_EQ(CRenderTexture::GetDownSampleFilter(), EDOWNSAMPLEFILTER_LINEAR);
    EXPECT_EQ(p.SetDownsampleFilter(-1), S_OK);

    // without depth of field the stage-dependent setters answer S_FALSE
    EXPECT_EQ(p.SetApertureFilterLevelLimits(1, 1), S_FALSE);
    // Without the stage the edge quality reads −2 and no quality is available.
    EXPECT_EQ(p.GetDepthOfFieldEdgeQuality(), -2);
    EXPECT_FALSE(p.GetDepthOfFieldEdgeQualityAvailability(-1));
    Capture::clear();

    // under glare-only remap the automatic spaces are LDR
    CPostEffect& q = Initialized(PFXDR_LDR_REMAP_GLARE, 0);
    EXPECT_FALSE(q.GetGlareThresholdHdr());
    EXPECT_FALSE(q.GetDownsampleHdr());
    // An explicit HDR space overrides the automatic LDR one.
    EXPECT_EQ(q.SetThresholdSpace(PFXDRS_HDR_PRETONEMAP), S_OK);
    EXPECT_TRUE(q.GetGlareThresholdHdr());
    // With the stage, quality −1 is available and 9 is not.
    EXPECT_TRUE(q.GetDepthOfFieldEdgeQualityAvailability(-1));
    EXPECT_EQ(q.GetDepthOfFieldEdgeQualityAvailability(9), false);
    // The unsupported quality 4 maps to 6 and logs a message.
    EXPECT_EQ(GetEffectDofEdgeQualityTypeFromEdgeQualityType(4), 6u);
    EXPECT_NE(Capture::text().find("Unsupported EPFX_DOFEDGEQUALITY: 4 is specified."), std::string::npos);
    Capture::clear();
}

TEST_F(PfxPostEffectParameters, ResampleFilterNeedsItsPass)
{
    {
        CPostEffect& p = Initialized();
        // On the default buffers the convolution filter is refused and linear stays.
        EXPECT_EQ(p.SetTonemapResampleFilter(PFXRSF_CONVOLUTION, -3.0f), E_INVALIDARG);
        EXPECT_NE(Capture::text().find("Specified filter could not be used on this context."), std::string::npos);
        EXPECT_EQ(p.GetTonemapResampleFilter(), PFXRSF_LINEAR);
    }
    PFX_INITPARAM param;
    // 32 × 32 effect buffers and a 16-wide glare buffer give the pipeline its convolution texture.
    param.m_uiEffectBufferWidth = 32;
    param.m_uiEffectBufferHeight = 32;
    param.m_uiGlareBufferWidth = 16;
    CPostEffect& p = Initialized(0, -1, param);
    EXPECT_NE(p.GetTonemapConvolutionTexture(), nullptr);
    // Now accepted, and the negative parameter −3 is stored as 1.
    EXPECT_EQ(p.SetTonemapResampleFilter(PFXRSF_CONVOLUTION, -3.0f), S_OK);
    EXPECT_EQ(p.GetTonemapResampleFilterParam(), 1.0f);
    EXPECT_TRUE(p.GetEffectiveTonemapResampleFilterPassEnable());
    // The tone-map result goes into the convolution texture.
    EXPECT_EQ(p.GetTemporalyTonemapResultTexture(), p.GetTonemapConvolutionTexture());
    Capture::clear();
}

TEST_F(PfxPostEffectParameters, ViewportScaleDepthSourceAndModeAccessors)
{
    // Effect remap, partial glare precision and feedback on one pipeline, with no depth of field.
    CPostEffect& p = Initialized(PFXDR_LDR_REMAP_EFFECTS | PFXGP_PARTIAL | PFXINIT_FEEDBACK, -1);
    // the mode word: only the bits of each part count
    EXPECT_TRUE(p.GetDynamicRangeModeEnable(PFXDR_LDR_REMAP_EFFECTS));
    // A mode that is not set reads false even with other bits added.
    EXPECT_FALSE(p.GetDynamicRangeModeEnable(PFXDR_HDR | 0x20));
    EXPECT_TRUE(p.GetGlarePrecisionModeEnable(PFXGP_PARTIAL));
    EXPECT_FALSE(p.GetGlarePrecisionModeEnable(0x2 | PFXGP_HIGH));

    // feedback textures alternate with the swap index
    ASSERT_EQ(p.ToggleSwapIndex(0), S_OK);
    EXPECT_EQ(p.GetFeedbackTextureIndex(0, 0), 1);
    EXPECT_EQ(p.GetFeedbackTextureIndex(0, 1), 0);
    // Slot 1 resolves to texture 0 of view 0's buffer.
    EXPECT_EQ(p.GetFeedbackTexture(0, 1), p.GetFeedbackBuffer(0)->GetTexture(0));
    EXPECT_EQ(p.GetFeedbackBuffer(3), nullptr); // a view outside the views: nothing
    Capture::clear();

    // viewport scale of the scene buffers: offsets are not supported
    EXPECT_EQ(p.SetRenderSceneViewportScale(0.5f, 0.5f, 0.1f, 0.0f, false), E_NOTIMPL);
    EXPECT_EQ(p.GetRenderSceneTexture()->GetWidth(), 64u);
    // Setting the viewport resizes the scene texture to 32 × 16.
    EXPECT_EQ(p.SetRenderSceneViewport(32, 16, 0, 0, true), S_OK);
    EXPECT_EQ(p.GetRenderSceneTexture()->GetWidth(), 32u);
    EXPECT_EQ(p.GetRenderSceneTexture()->GetHeight(), 16u);
    EXPECT_EQ(p.SetRenderSceneViewportScale(1.0f, 1.0f, 0.0f, 0.0f, false), S_OK);

    // a user depth-factor texture needs its initialisation flag; the automatic source is the scene's alpha
    IGPUTexture* texture = p.GetRenderSceneTexture()->GetGPUTexture();
    // Refused without PFXINIT_DEPTHFACTORSOURCETEXTURE, and the source stays the scene's alpha.
    EXPECT_EQ(p.SetDepthFactorSource(PFXDFSRC_G, texture, PFXDFFMT_AUTO), E_NOTIMPL);
    EXPECT_NE(Capture::text().find("PFXINIT_DEPTHFACTORSOURCETEXTURE"), std::string::npos);
    EXPECT_EQ(p.GetDepthFactorSource(), PFXDFSRC_A);
    // An explicit channel with a null texture is refused.
    EXPECT_EQ(p.SetDepthFactorSource(PFXDFSRC_R, nullptr, PFXDFFMT_DEPTHVALUE), E_INVALIDARG);
    // The automatic source with an automatic format resolves to the optimised effect factor.
    EXPECT_EQ(p.SetDepthFactorSource(PFXDFSRC_AUTO, nullptr, PFXDFFMT_AUTO), S_OK);
    EXPECT_EQ(p.GetDepthFactorFormat(), PFXDFFMT_EFFECTFACTOR_OPTIMIZED);
    Capture::clear();
    // Destroys p; the flag allows a user texture, here the scene texture itself.
    CPostEffect& q = Initialized(PFXINIT_DEPTHFACTORSOURCETEXTURE, 0);
    IGPUTexture* userTexture = q.GetRenderSceneTexture()->GetGPUTexture();
    // Accepted: the texture is stored, the automatic format resolves to the optimised factor, and
    // the lens is marked dirty.
    EXPECT_EQ(q.SetDepthFactorSource(PFXDFSRC_G, userTexture, PFXDFFMT_AUTO), S_OK);
    EXPECT_EQ(q.GetDepthFactorTexture(), userTexture);
    EXPECT_EQ(q.GetDepthFactorFormat(), PFXDFFMT_EFFECTFACTOR_OPTIMIZED);
    EXPECT_TRUE(q.GetLensParametersDirty());
    Capture::clear();
}

TEST_F(PfxPostEffectParameters, MultisamplingTheDeviceRefusesFallsBackToOneSample)
{
    // A device that offers no multisampling for any format: the 4 samples asked for become none, and the
    // multisampled mode is refused while the automatic one stays.
    VeskTest::D3D9Seam seam(D3DDevice());
    // Answers D3D_OK with zero levels only for no multisampling, so every format fails the
    // 4-sample query.
    seam.multiSampleType = [](D3DFORMAT, D3DMULTISAMPLE_TYPE type, DWORD* levels) {
        if (levels) *levels = 0;
        return type == D3DMULTISAMPLE_NONE ? D3D_OK : D3DERR_NOTAVAILABLE;
    };
    PFX_INITPARAM param;
    param.m_iMultisampleCount = 4;
    param.m_eEffectBufferFormat = D3DFMT_A8R8G8B8;
    {
        // A local pipeline in a nested block, destroyed while the seam is still alive; the
        // fixture's TearDown still checks the registry after it is gone.
        CPostEffect p;
        PFX_DEVICEPARAM dp = {seam.device(), nullptr};
        ASSERT_EQ(p.Initialize(&dp, 3, -1, PFXINIT_SINGLESAMPLEDEPTHBUFFER, &param), S_OK);
        // The four samples asked for become none.
        EXPECT_EQ(p.GetRenderSceneTexture()->RefInitParam().m_eMultisampleType, GPUMULTISAMPLE_NONE);
        Capture::clear();
        // The multisampled mode is refused, with a message naming it.
        EXPECT_EQ(p.SetMultisampleMode(PFXMSM_MULTISAMPLE), E_INVALIDARG);
        EXPECT_NE(Capture::text().find("Cannot set multisample mode to PFXMSM_MULTISAMPLE."), std::string::npos);
        // The automatic mode is accepted and the buffers stay automatic.
        EXPECT_EQ(p.SetMultisampleMode(PFXMSM_MULTISAMPLE_AUTO), S_OK);
        EXPECT_EQ(p.GetMultisampleBufferMode(), EMSBM_AUTOMULTISAMPLEBUFFER);
    }
    Capture::clear();
}
