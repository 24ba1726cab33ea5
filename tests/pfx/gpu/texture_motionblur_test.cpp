// The camera-rotation motion blur: its technique tables (and those of the velocity blur, the lens distortion
// and the feedback) on this device and on a shader model 2 device, one re-projecting pass against the CPU
// reference, the planner's probes, plan and limit, the perspective blur of a yawing camera read back, the
// falloff, and the refused inputs.
#include "MotionTestFixture.h"

#include "gpu/GPUMathQuaternion.h"

#include <ppfx/PfxPostEffectTypes.h>

#include <limits>

using namespace PPFX;
using PfxTest::Capture;

namespace {

class PfxCameraMotionBlur : public PfxTest::MotionTest {
protected:
    // The passes of the rotation blur of a camera turning from `current` to `cameraAt(1)`, as the reference
    // makes them with the plan's sample times: each pass's image, quantised to float16.
    std::vector<PfxRef::Image> ReferencePasses(const PfxRef::Image& src, const PfxRef::Mat4& current,
                                               const std::function<PfxRef::Mat4(double)>& cameraAt,
                                               const PfxRef::Mat4& projection, int n, int passes, int finalSamples,
                                               double firstInterval, bool falloff)
    {
        std::vector<PfxRef::Image> images;
        PfxRef::Image image = src;
        const PfxRef::Sampler sampler{falloff ? PfxRef::FILTER_POINT : PfxRef::FILTER_LINEAR, PfxRef::ADDRESS_MIRROR,
                                      PfxRef::Color()};
        double step = firstInterval;
        for (int p = 0; p < passes; ++p) {
            const int count = p == passes - 1 ? finalSamples : n;
            PfxRef::RotatePass pass;
            pass.falloff = falloff;
            pass.fx = 1.0 / (1.0 - 1.0 / 256);
            pass.fy = -1.0 / 256;
            for (int s = 0; s < count; ++s) {
                pass.matrices.push_back(PfxRef::RotationSampleMatrix(current, cameraAt(s * step), projection));
                pass.weights.push_back(PfxRef::Color(1.0f / count));
            }
            image = PfxRef::CameraRotatePass(image, sampler, src.width, src.height, pass);
            PfxRef::Quantize(image, PfxRef::TARGET_FLOAT16);
            images.push_back(image);
            step *= n;
        }
        return images;
    }

    HRESULT Plan(CRenderTexture* src, const MATRIXT44<float>& current, const MATRIXT44<float>& previous,
                 const MATRIXT44<float>& projection, float timeInterval, float maxBlur, int maxPasses, int* base,
                 int* passes, int* finalSamples, float* pixels, float* first, GPUCAMERASTATE* start = nullptr,
                 GPUCAMERASTATE* end = nullptr, const VECTORT2<float>* falloff = nullptr, int format = FXFMT_DEFAULT)
    {
        return m_util->GetMotionBlurCameraRotateParameters(src, &current, &previous, &projection, &projection, falloff,
                                                           timeInterval, maxBlur, maxPasses, 1.0f, nullptr, format,
                                                           base, passes, finalSamples, pixels, first, start, end);
    }
};

// Vertical bars on a ramp; alpha 1 in the left half and 0 in the right half.
PfxRef::Image Bars(int w, int h)
{
    PfxRef::Image image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float bar = (x % 16 >= 6 && x % 16 < 9) ? 1.0f : 0.0f;
            image.at(x, y) = PfxRef::Color(bar, 0.2f + 0.6f * y / h, 0.3f + 0.4f * x / w, x < w / 2 ? 1.0f : 0.0f);
        }
    return image;
}

const char* const kVelocityKind[3] = {"", "Dir", "DirDepth"};

std::string VelocityName(int kind, int sign, int clamp, bool sm3, int n)
{
    return std::string("tech_MotionBlurVelocity") + kVelocityKind[kind] + (sign ? "Signed" : "") +
        (clamp ? "Clamp" : "") + (sm3 ? "_SM3_T2_S" : "T2_S") + std::to_string(n);
}

struct RotateTable {
    const char* name;
    const FXHANDLE_FXFMT* (*table)(const TEXSHADERHANDLES&);
    bool sm3;
    int sm2Samples; // the twins that run on shader model 2: 1 to this count
};
const RotateTable kRotateTables[] = {
    {"tech_MotionBlurCameraRotatePerspectiveT1_S",
     [](const TEXSHADERHANDLES& h) { return &h.tech_MotionBlurCameraRotatePerspectiveT1_Sn[0]; }, false, 7},
    {"tech_MotionBlurCameraRotatePerspectiveFalloffT1_S",
     [](const TEXSHADERHANDLES& h) { return &h.tech_MotionBlurCameraRotatePerspectiveFalloffT1_Sn[0]; }, false, 4},
    {"tech_MotionBlurCameraRotatePerspective_SM3_T1_S",
     [](const TEXSHADERHANDLES& h) { return &h.tech_MotionBlurCameraRotatePerspective_SM3_T1_Sn[0]; }, true, 0},
    {"tech_MotionBlurCameraRotatePerspectiveFalloff_SM3_T1_S",
     [](const TEXSHADERHANDLES& h) { return &h.tech_MotionBlurCameraRotatePerspectiveFalloff_SM3_T1_Sn[0]; }, true, 0},
    {"tech_MotionBlurCameraRotatePerspectiveFalloffBiLinearT1_S",
     [](const TEXSHADERHANDLES& h) { return &h.tech_MotionBlurCameraRotatePerspectiveFalloffBiLinearT1_Sn[0]; }, false,
     4},
    {"tech_MotionBlurCameraRotatePerspectiveFalloffBiLinear_SM3_T1_S",
     [](const TEXSHADERHANDLES& h) { return &h.tech_MotionBlurCameraRotatePerspectiveFalloffBiLinear_SM3_T1_Sn[0]; },
     true, 0},
};

} // namespace

TEST_F(PfxCameraMotionBlur, TechniqueTablesOnThisDeviceAndOnShaderModel2)
{
    for (const bool sm2 : {false, true}) {
        SCOPED_TRACE(sm2 ? "shader model 2" : "shader model 3");
        if (sm2) {
            CSingleTextureUtil::Release();
            m_util = nullptr;
            m_gpu->Release();
            m_gpu = nullptr;
            UseShaderModel2();
        }
        CTextureUtil* util = Util();
        const TEXSHADERHANDLES& hfx = util->RefShaderSet().hfx;
        IGPUEffect* effect = util->GetEffect();
        for (const RotateTable& t : kRotateTables) {
            const FXHANDLE_FXFMT* table = t.table(hfx);
            for (int n = 1; n <= 8; ++n) {
                const std::string name = t.name + std::to_string(n);
                ASSERT_NE(effect->GetTechniqueByName(name.c_str()), 0u) << name;
                const bool runs = !sm2 || (!t.sm3 && n <= t.sm2Samples);
                EXPECT_EQ(table[n - 1][0], runs ? effect->GetTechniqueByName(name.c_str()) : 0u) << name;
                for (int f = 1; f < FXFMT_NUM; ++f) EXPECT_EQ(table[n - 1][f], 0u) << name << " format " << f;
            }
        }
        // Velocity blur: 3, 5 and 7 samples in every table; on shader model 2 the twins of DirDepth with 7 samples
        // run only with signed storage and without the clamp.
        for (int clamp = 0; clamp < 2; ++clamp)
            for (int sm3 = 0; sm3 < 2; ++sm3)
                for (int kind = 0; kind < 3; ++kind)
                    for (int sign = 0; sign < 2; ++sign)
                        for (int n = 1; n <= 8; ++n) {
                            const std::string name = VelocityName(kind, sign, clamp, sm3 != 0, n);
                            const FXHANDLE h = hfx.tech_MotionBlurVelocityT2_Sn[clamp][sm3][kind][sign][n - 1][0];
                            const bool exists = n == 3 || n == 5 || n == 7;
                            const bool fallbackRuns = !(kind == 2 && n == 7 && (clamp || !sign));
                            const bool runs = exists && (!sm2 || (!sm3 && fallbackRuns));
                            EXPECT_EQ(h, runs ? effect->GetTechniqueByName(name.c_str()) : 0u) << name;
                            if (runs) {
                                EXPECT_NE(h, 0u) << name;
                            }
                            EXPECT_EQ(hfx.tech_MotionBlurVelocityT2_Sn[clamp][sm3][kind][sign][n - 1][1], 0u);
                        }
        // The getters take the shader model 3 table first, else the twin.
        EXPECT_EQ(util->GetHandle_tech_MotionBlurVelocity(5, true, false, true, true, 0),
                  hfx.tech_MotionBlurVelocityT2_Sn[0][sm2 ? 0 : 1][2][1][4][0]);
        EXPECT_EQ(util->GetHandle_tech_MotionBlurCameraRotatePerspective(true, 4, false, 0),
                  sm2 ? hfx.tech_MotionBlurCameraRotatePerspectiveFalloffT1_Sn[3][0]
                      : hfx.tech_MotionBlurCameraRotatePerspectiveFalloff_SM3_T1_Sn[3][0]);
        EXPECT_EQ(util->GetHandle_tech_MotionBlurCameraRotatePerspective(true, 4, true, 0),
                  sm2 ? hfx.tech_MotionBlurCameraRotatePerspectiveFalloffBiLinearT1_Sn[3][0]
                      : hfx.tech_MotionBlurCameraRotatePerspectiveFalloffBiLinear_SM3_T1_Sn[3][0]);
        EXPECT_EQ(util->GetHandle_tech_MotionBlurCameraRotatePerspective(false, 8, true, 0),
                  sm2 ? 0u : hfx.tech_MotionBlurCameraRotatePerspective_SM3_T1_Sn[7][0]);
        // Camera velocity, lens distortion and feedback are shader model 2 programs: present on both.
        const char* const channel[4] = {"R", "G", "B", "A"};
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(
                util->GetHandle_tech_MotionBlurMakeCameraVelocity(false, c),
                effect->GetTechniqueByName((std::string("tech_MotionBlurMakeCameraVelocity_") + channel[c]).c_str()));
            EXPECT_EQ(util->GetHandle_tech_MotionBlurMakeCameraVelocity(true, c),
                      effect->GetTechniqueByName(
                          (std::string("tech_MotionBlurMakeCameraVelocityFalloff_") + channel[c]).c_str()));
            EXPECT_NE(hfx.tech_MotionBlurMakeCameraVelocity[c], 0u);
        }
        EXPECT_EQ(util->GetHandle_tech_LensDistortion(false), effect->GetTechniqueByName("tech_LensDistortion"));
        EXPECT_EQ(util->GetHandle_tech_LensDistortion(true), effect->GetTechniqueByName("tech_LensDistortionConv"));
        EXPECT_NE(hfx.tech_LensDistortion[1], 0u);
        const char* const feedback[2][2] = {{"tech_Feedback", "tech_Feedback_Matrix"},
                                            {"tech_Feedback_Blend", "tech_Feedback_Blend_Matrix"}};
        for (int mix = 0; mix < 2; ++mix)
            for (int matrix = 0; matrix < 2; ++matrix) {
                EXPECT_NE(hfx.tech_Feedback[mix][matrix], 0u);
                EXPECT_EQ(util->GetHandle_tech_Feedback(mix != 0, matrix != 0),
                          effect->GetTechniqueByName(feedback[mix][matrix]));
            }
    }
}

TEST_F(PfxCameraMotionBlur, OnePassReprojectsItsSamples)
{
    Util();
    PfxRef::Image image = PfxRef::Image::Gradient(32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) image.at(x, y).a = ((x / 4 + y / 4) % 2) ? 1.0f : 0.25f;
    CRenderTexture* src = Source(image, GPUFMT_A16B16G16R16F);
    src->GetGPUTexture()->SetSamplerStateMode(static_cast<EGPU_SAMPLERSTATEMODE>(8)); // linear, mirror
    CRenderTexture* dst = Filled(32, 32, GPUFMT_A16B16G16R16F, PfxRef::Color(0.0f));
    // Sample k shifts the clip-space position by (dx, dy) and divides by w = 1 + 0.2 k y.
    const int n = 5;
    MATRIXT44<float> matrices[n];
    VECTORT4<float> weights[n];
    PfxRef::RotatePass pass;
    for (int k = 0; k < n; ++k) {
        PfxRef::Mat4 m = PfxRef::Mat4::Identity();
        m.m[3][0] = 0.07 * k;
        m.m[3][1] = -0.03 * k;
        m.m[1][3] = 0.2 * k;
        matrices[k] = ToMatrix(m);
        weights[k] = VECTORT4<float>(0.1f + 0.05f * k, 0.2f, 0.3f - 0.04f * k, 0.2f);
        pass.matrices.push_back(m);
        pass.weights.push_back(C(weights[k]));
    }
    const PfxRef::Sampler mirror{PfxRef::FILTER_LINEAR, PfxRef::ADDRESS_MIRROR, PfxRef::Color()};
    for (const bool falloff : {false, true}) {
        SCOPED_TRACE(falloff ? "falloff" : "plain");
        const VECTORT2<float> factor(falloff ? 1.5f : 0.0f, -0.25f);
        ASSERT_EQ(InScene([&] {
                      EXPECT_EQ(CRenderTexture::SetRenderTexture(dst), S_OK);
                      return m_util->DrawRectGPU_MotionBlurCameraRotatePerspective(
                          0, 0, 32, 32, 0, 0, 1, 1, n, matrices, &factor, weights, src->GetGPUTexture(), 0, 0);
                  }),
                  S_OK);
        const TEXSHADERHANDLES& hfx = m_util->RefShaderSet().hfx;
        EXPECT_EQ(m_util->GetEffect()->GetCurrentTechnique(),
                  falloff ? hfx.tech_MotionBlurCameraRotatePerspectiveFalloff_SM3_T1_Sn[n - 1][0]
                          : hfx.tech_MotionBlurCameraRotatePerspective_SM3_T1_Sn[n - 1][0]);
        VECTORT4<float> perspective, uploaded[n + 1], scaleOffset[2];
        ASSERT_EQ(m_util->GetEffect()->GetVectorArray(hfx.fParam_PerspectiveFactor, &perspective, 1), S_OK);
        EXPECT_EQ(perspective, VECTORT4<float>(1.0f, 1000.0f, 0.0f, 0.0f));
        ASSERT_EQ(m_util->GetEffect()->GetVectorArray(hfx.afRGBA_Modulate, uploaded, n + 1), S_OK);
        EXPECT_EQ(uploaded[n], weights[0] + weights[1] + weights[2] + weights[3] + weights[4]) << "the weight sum";
        ASSERT_EQ(m_util->GetEffect()->GetVectorArray(hfx.afUVWQ_TexCoordScaleOffset, scaleOffset, 2), S_OK);
        EXPECT_EQ(scaleOffset[0], VECTORT4<float>(0.5f, -0.5f, 0.5f, 0.5f));
        if (falloff) {
            EXPECT_EQ(scaleOffset[1], VECTORT4<float>(1.5f / (1.0f - 1.0f / 256), -0.25f - 1.0f / 256, 0.1f, 0.0f));
            pass.falloff = true;
            pass.fx = scaleOffset[1].x;
            pass.fy = scaleOffset[1].y;
        }
        ExpectNear(dst, PfxRef::CameraRotatePass(image, mirror, 32, 32, pass), 2e-3);
    }
}

TEST_F(PfxCameraMotionBlur, OnePassOnShaderModel2AndItsRefusals)
{
    UseShaderModel2();
    Util();
    PfxRef::Image image = PfxRef::Image::Gradient(16, 16);
    CRenderTexture* src = Source(image, GPUFMT_A16B16G16R16F);
    src->GetGPUTexture()->SetSamplerStateMode(static_cast<EGPU_SAMPLERSTATEMODE>(8));
    CRenderTexture* dst = Filled(16, 16, GPUFMT_A16B16G16R16F, PfxRef::Color(0.0f));
    MATRIXT44<float> matrices[8];
    PfxRef::RotatePass pass;
    for (int k = 0; k < 8; ++k) {
        const PfxRef::Mat4 m = PfxRef::Mat4::Translation(0.05 * k, 0.02 * k, 0);
        matrices[k] = ToMatrix(m);
        if (k < 7) {
            pass.matrices.push_back(m);
            pass.weights.push_back(PfxRef::Color(1.0f / 7));
        }
    }
    const TEXSHADERHANDLES& hfx = m_util->RefShaderSet().hfx;
    auto draw = [&](int n, const MATRIXT44<float>* m) {
        return InScene([&] {
            EXPECT_EQ(CRenderTexture::SetRenderTexture(dst), S_OK);
            return m_util->DrawRectGPU_MotionBlurCameraRotatePerspective(0, 0, 16, 16, 0, 0, 1, 1, n, m, nullptr,
                                                                         nullptr, src->GetGPUTexture(), 0, 0);
        });
    };
    // Seven samples: the shader model 2 twin, each weighing 1 / 7.
    ASSERT_EQ(draw(7, matrices), S_OK);
    EXPECT_EQ(m_util->GetEffect()->GetCurrentTechnique(), hfx.tech_MotionBlurCameraRotatePerspectiveT1_Sn[6][0]);
    const PfxRef::Image expected =
        PfxRef::CameraRotatePass(image, {PfxRef::FILTER_LINEAR, PfxRef::ADDRESS_MIRROR, PfxRef::Color()}, 16, 16, pass);
    ExpectNear(dst, expected, 2e-3);
    // Eight samples need shader model 3; counts outside 1 to 8, no matrices: refused, nothing drawn.
    struct Case {
        int n;
        const MATRIXT44<float>* matrices;
        HRESULT result;
        std::vector<std::wstring> checks;
    };
    const Case cases[] = {
        {8, matrices, E_NOTIMPL, {L"hTech"}},
        {9, matrices, E_NOTIMPL, {L"nSamples >= 0 && nSamples <= maxSamples"}},
        {-1, matrices, E_NOTIMPL, {L"nSamples >= 0 && nSamples <= maxSamples"}},
        {0, matrices, E_NOTIMPL, {}},
        {3, nullptr, E_INVALIDARG, {L"amtxTexTransform"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        Capture::clear();
        m_seam->resetCalls();
        EXPECT_EQ(draw(c.n, c.matrices), c.result);
        EXPECT_EQ(AssertConditions(), c.checks);
        EXPECT_EQ(m_seam->calls("IDirect3DDevice9::DrawIndexedPrimitiveUP"), 0);
    }
    ExpectNear(dst, expected, 2e-3);
}

TEST_F(PfxCameraMotionBlur, PlannerProbesPlanAndLimit)
{
    Util();
    CRenderTexture* src = MakeTexture(150, 100, GPUFMT_A8R8G8B8);
    const PfxRef::Mat4 projection = PfxRef::Mat4::Perspective(0.75, 0.5, 1, 100); // aspect 1.5 = 150 / 100
    const MATRIXT44<float> P = ToMatrix(projection), identity = ToMatrix(PfxRef::Mat4::Identity());
    // Pitch and yaw together: a turn about the axis (0.6, 0.8, 0).
    const double angle = 0.2;
    auto cameraAt = [&](double t) { return PfxRef::Mat4::RotationAxis(0.6, 0.8, 0, angle * t); };
    const MATRIXT44<float> previous = ToMatrix(cameraAt(1));
    const PfxRef::ProbeMovement probe =
        PfxRef::ProbeCameraRotation(PfxRef::Mat4::Identity(), cameraAt, projection, 1, 100, 1.0, 150, 100);
    ASSERT_GT(probe.moved, 0.2);

    // No limit: the longest probe movement over the eight steps.
    int base = 0, passes = 0, finalSamples = 0;
    float pixels = 0, first = 0;
    GPUCAMERASTATE start, end;
    ASSERT_EQ(
        Plan(src, identity, previous, P, 1.0f, 0.0f, 0, &base, &passes, &finalSamples, &pixels, &first, &start, &end),
        S_OK);
    EXPECT_NEAR(pixels, probe.movedInPixels, probe.movedInPixels * 1e-4);
    const PfxRef::BlurPlan plan = PfxRef::RecursivePlan(probe.movedInPixels, 4, false, 0, 1.0);
    EXPECT_EQ(base, 4);
    EXPECT_EQ(passes, plan.passes);
    EXPECT_EQ(finalSamples, plan.finalSamples);
    EXPECT_NEAR(first, plan.spacing / probe.movedInPixels, 1e-6);

    // A limit of 0.1 screen heights: 10 pixels, 11 samples, 2 passes of 4 and 3, the first step 1 / 11; the time
    // share shrinks by 2 fMaxBlur / movement, and the end camera with it.
    ASSERT_EQ(
        Plan(src, identity, previous, P, 1.0f, 0.1f, 0, &base, &passes, &finalSamples, &pixels, &first, &start, &end),
        S_OK);
    EXPECT_NEAR(pixels, 10.0f, 1e-4);
    EXPECT_EQ(passes, 2);
    EXPECT_EQ(finalSamples, 3);
    EXPECT_NEAR(first, 1.0f / 11, 1e-6);
    MATRIXT44<float> endRotation;
    GPUMath_MatrixRotationQuaternion(&endRotation, &end.m_qRotation);
    const PfxRef::Mat4 expectedEnd = cameraAt(0.2 / probe.moved);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(endRotation(r, c), expectedEnd.m[r][c], 1e-5) << r << c;
    EXPECT_EQ(start.m_qRotation.w, 1.0f);
    EXPECT_NEAR(start.m_fFrustumNear, 1.0f, 1e-5);
    EXPECT_NEAR(start.m_fFrustumFar, 100.0f, 1e-2);

    // One pass at most: the base count over the whole interval.
    ASSERT_EQ(Plan(src, identity, previous, P, 1.0f, 0.0f, 1, &base, &passes, &finalSamples, &pixels, &first), S_OK);
    EXPECT_EQ(passes, 1);
    EXPECT_EQ(finalSamples, 4);
    EXPECT_NEAR(first, 1.0f / 3, 1e-6);

    // Equal cameras, or a camera that only moved: nothing to blur.
    const MATRIXT44<float> moved = ToMatrix(PfxRef::Mat4::Translation(3, 1, 2));
    for (const MATRIXT44<float>* other : {&identity, &moved}) {
        ASSERT_EQ(Plan(src, identity, *other, P, 1.0f, 0.0f, 0, &base, &passes, &finalSamples, &pixels, &first), S_OK);
        EXPECT_EQ(passes, 0);
        EXPECT_EQ(finalSamples, 0);
        EXPECT_EQ(pixels, 0.0f);
    }
    // With falloff the falloff tables choose the count; with an encoding pair no table has, nothing is planned.
    const VECTORT2<float> falloff(1, 0);
    m_util->SetRecursiveBlurBaseSamples(8);
    ASSERT_EQ(Plan(src, identity, previous, P, 1.0f, 0.0f, 0, &base, &passes, &finalSamples, &pixels, &first, nullptr,
                   nullptr, &falloff),
              S_OK);
    EXPECT_EQ(base, 8);
    Capture::clear();
    EXPECT_EQ(Plan(src, identity, previous, P, 1.0f, 0.0f, 0, &base, &passes, &finalSamples, &pixels, &first, nullptr,
                   nullptr, nullptr, FXFMT_REINHARDRGB_RGB),
              E_NOTIMPL);
    EXPECT_EQ(passes, 0);
    EXPECT_EQ(AssertConditions(), std::vector<std::wstring>{L"nSamples >= 2"});
    // Matrices that are not finite, a negative time share: refused.
    MATRIXT44<float> broken = P;
    broken(0, 0) = std::numeric_limits<float>::infinity();
    EXPECT_EQ(Plan(src, identity, previous, broken, 1.0f, 0.0f, 0, &base, &passes, &finalSamples, &pixels, &first),
              E_INVALIDARG);
    EXPECT_EQ(Plan(src, identity, previous, P, -1.0f, 0.0f, 0, &base, &passes, &finalSamples, &pixels, &first),
              E_INVALIDARG);
    EXPECT_EQ(passes, 0);
}

TEST_F(PfxCameraMotionBlur, YawingCameraSmearsAVerticalBar)
{
    Util();
    PfxRef::Image image = Bars(64, 32);
    CRenderTexture* src = Source(image, GPUFMT_A16B16G16R16F);
    CRenderTexture* work = Filled(64, 32, GPUFMT_A16B16G16R16F, PfxRef::Color(0.0f));
    CRenderTexture* dst = Filled(64, 32, GPUFMT_A16B16G16R16F, PfxRef::Color(0.0f));
    const PfxRef::Mat4 projection = PfxRef::Mat4::Perspective(1.0, 0.5, 1, 100);
    const MATRIXT44<float> P = ToMatrix(projection), identity = ToMatrix(PfxRef::Mat4::Identity());
    const double angle = 0.5;
    auto cameraAt = [&](double t) { return PfxRef::Mat4::RotationY(angle * t); };
    const MATRIXT44<float> previous = ToMatrix(cameraAt(1));
    const double length =
        PfxRef::ProbeCameraRotation(PfxRef::Mat4::Identity(), cameraAt, projection, 1, 100, 1.0, 64, 32).movedInPixels;
    const PfxRef::BlurPlan plan = PfxRef::RecursivePlan(length, 4, false, 0, 1.0);
    ASSERT_EQ(plan.passes, 3);
    const VECTORT4<float> white(1.0f);
    ASSERT_EQ(InScene([&] {
                  return m_util->MotionBlurCameraRotate(src, dst, work, &identity, &previous, &P, &P, nullptr, 1.0f,
                                                        0.0f, 0, 1.0f, nullptr, FXFMT_DEFAULT, &white, true);
              }),
              S_OK);
    const std::vector<PfxRef::Image> reference =
        ReferencePasses(image, PfxRef::Mat4::Identity(), cameraAt, projection, 4, plan.passes, plan.finalSamples,
                        plan.spacing / length, false);
    ExpectNear(dst, reference[2], 3e-3);
    ExpectNear(src, reference[1], 3e-3); // the second pass wrote the source
    EXPECT_EQ(src->GetGPUTexture()->GetSamplerStateMode(), 0);
    EXPECT_EQ(dst->GetGPUTexture()->GetSamplerStateMode(), 0);

    // A camera that did not turn leaves the image as it was (one copy pass).
    PfxRef::Image again = Bars(64, 32);
    Upload(src, again);
    ASSERT_EQ(InScene([&] {
                  return m_util->MotionBlurCameraRotate(src, dst, work, &identity, &identity, &P, &P, nullptr, 1.0f,
                                                        0.0f, 0, 1.0f, nullptr, FXFMT_DEFAULT, &white, true);
              }),
              S_OK);
    PfxRef::Quantize(again, PfxRef::TARGET_FLOAT16);
    ExpectNear(dst, again, 1e-3);
}

TEST_F(PfxCameraMotionBlur, YawSmearsOverThePlannedLength)
{
    // A narrow view, so that the movement is nearly the same over the whole screen: one bright column is smeared
    // along its row over the planned length.
    Util();
    PfxRef::Image image(64, 32, PfxRef::Color(0.0f, 0.0f, 0.0f, 1.0f));
    for (int y = 0; y < 32; ++y) image.at(40, y) = PfxRef::Color(1.0f, 1.0f, 1.0f, 1.0f);
    CRenderTexture* src = Source(image, GPUFMT_A16B16G16R16F);
    CRenderTexture* work = Filled(64, 32, GPUFMT_A16B16G16R16F, PfxRef::Color(0.0f));
    CRenderTexture* dst = Filled(64, 32, GPUFMT_A16B16G16R16F, PfxRef::Color(0.0f));
    const MATRIXT44<float> P = ToMatrix(PfxRef::Mat4::Perspective(0.25, 0.125, 1, 100));
    const MATRIXT44<float> identity = ToMatrix(PfxRef::Mat4::Identity());
    const VECTORT4<float> white(1.0f);
    for (const double angle : {0.05, -0.08}) {
        SCOPED_TRACE(angle);
        const MATRIXT44<float> previous = ToMatrix(PfxRef::Mat4::RotationY(angle));
        int passes = 0;
        float pixels = 0;
        ASSERT_EQ(Plan(src, identity, previous, P, 1.0f, 0.0f, 0, nullptr, &passes, nullptr, &pixels, nullptr), S_OK);
        EXPECT_NEAR(pixels, std::fabs(angle) / 0.25 * 32, 0.07 * pixels); // at the centre, tan(angle) / tanX
        ASSERT_EQ(InScene([&] {
                      return m_util->MotionBlurCameraRotate(src, dst, work, &identity, &previous, &P, &P, nullptr, 1.0f,
                                                            0.0f, 0, 1.0f, nullptr, FXFMT_DEFAULT, &white, true);
                  }),
                  S_OK);
        const PfxRef::Image result = ReadBack(dst);
        int first = 64, last = -1;
        for (int x = 0; x < 64; ++x)
            if (result.at(x, 16).r > 0.005f) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
        EXPECT_NEAR(last - first, pixels, 2.0) << first << " to " << last;
        EXPECT_TRUE(first == 40 || last == 40) << "the smear starts at the column";
        Upload(src, image);
    }
}

TEST_F(PfxCameraMotionBlur, FalloffKeepsPixelsOfAlphaZero)
{
    Util();
    PfxRef::Image image = Bars(64, 32);
    CRenderTexture* src = Source(image, GPUFMT_A16B16G16R16F);
    CRenderTexture* work = Filled(64, 32, GPUFMT_A16B16G16R16F, PfxRef::Color(0.0f));
    CRenderTexture* dst = Filled(64, 32, GPUFMT_A16B16G16R16F, PfxRef::Color(0.0f));
    const MATRIXT44<float> P = ToMatrix(PfxRef::Mat4::Perspective(1.0, 0.5, 1, 100));
    const MATRIXT44<float> identity = ToMatrix(PfxRef::Mat4::Identity());
    const MATRIXT44<float> previous = ToMatrix(PfxRef::Mat4::RotationY(0.2));
    const VECTORT2<float> falloff(1, 0);
    const VECTORT4<float> white(1.0f);
    ASSERT_EQ(InScene([&] {
                  return m_util->MotionBlurCameraRotate(src, dst, work, &identity, &previous, &P, &P, &falloff, 1.0f,
                                                        0.0f, 0, 1.0f, nullptr, FXFMT_DEFAULT, &white, true);
              }),
              S_OK);
    const PfxRef::Image result = ReadBack(dst);
    int blurred = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            if (x >= 32) {
                // Alpha 0: the pixel keeps its colour and nothing of the left half smears into it.
                for (int c = 0; c < 4; ++c) EXPECT_EQ(result.at(x, y)[c], image.at(x, y)[c]) << x << ", " << y;
            } else if (std::fabs(result.at(x, y).r - image.at(x, y).r) > 0.05f) {
                ++blurred;
            }
        }
    EXPECT_GT(blurred, 32 * 8) << "the left half is blurred";
}

TEST_F(PfxCameraMotionBlur, ShaderModel2BlursWithTheTwins)
{
    UseShaderModel2();
    Util();
    m_util->SetRecursiveBlurBaseSamples(8); // the twins stop at 7 plain samples
    PfxRef::Image image = Bars(64, 32);
    CRenderTexture* src = Source(image, GPUFMT_A16B16G16R16F);
    CRenderTexture* work = Filled(64, 32, GPUFMT_A16B16G16R16F, PfxRef::Color(0.0f));
    CRenderTexture* dst = Filled(64, 32, GPUFMT_A16B16G16R16F, PfxRef::Color(0.0f));
    const PfxRef::Mat4 projection = PfxRef::Mat4::Perspective(1.0, 0.5, 1, 100);
    const MATRIXT44<float> P = ToMatrix(projection), identity = ToMatrix(PfxRef::Mat4::Identity());
    auto cameraAt = [&](double t) { return PfxRef::Mat4::RotationY(-0.3 * t); };
    const MATRIXT44<float> previous = ToMatrix(cameraAt(1));
    int base = 0, passes = 0, finalSamples = 0;
    float pixels = 0, first = 0;
    ASSERT_EQ(Plan(src, identity, previous, P, 1.0f, 0.0f, 0, &base, &passes, &finalSamples, &pixels, &first), S_OK);
    EXPECT_EQ(base, 7);
    const VECTORT4<float> white(1.0f);
    ASSERT_EQ(InScene([&] {
                  return m_util->MotionBlurCameraRotate(src, dst, work, &identity, &previous, &P, &P, nullptr, 1.0f,
                                                        0.0f, 0, 1.0f, nullptr, FXFMT_DEFAULT, &white, false);
              }),
              S_OK);
    EXPECT_EQ(m_util->GetEffect()->GetCurrentTechnique(),
              m_util->RefShaderSet().hfx.tech_MotionBlurCameraRotatePerspectiveT1_Sn[finalSamples - 1][0]);
    ExpectNear(
        dst,
        ReferencePasses(image, PfxRef::Mat4::Identity(), cameraAt, projection, base, passes, finalSamples, first, false)
            .back(),
        3e-3);
}

TEST_F(PfxCameraMotionBlur, RefusedInputsDrawNothing)
{
    m_seam.reset(new VeskTest::D3D9Seam(D3DDevice()));
    m_gpu = CreateDevice(m_seam->device());
    Util();
    PfxRef::Image image = Bars(64, 32);
    CRenderTexture* src = Source(image, GPUFMT_A8R8G8B8);
    CRenderTexture* work = Filled(64, 32, GPUFMT_A8R8G8B8, PfxRef::Color(0.0f));
    CRenderTexture* dst = Filled(64, 32, GPUFMT_A8R8G8B8, PfxRef::Color(0.0f));
    const MATRIXT44<float> P = ToMatrix(PfxRef::Mat4::Perspective(1.0, 0.5, 1, 100));
    const MATRIXT44<float> identity = ToMatrix(PfxRef::Mat4::Identity());
    const MATRIXT44<float> small = ToMatrix(PfxRef::Mat4::RotationY(0.15)); // 2 passes
    const MATRIXT44<float> large = ToMatrix(PfxRef::Mat4::RotationY(0.5));  // 3 passes
    MATRIXT44<float> nan = small;
    nan(2, 0) = std::nanf("");
    MATRIXT44<float> flat = identity;
    flat(2, 0) = 1.0f;
    flat(2, 2) = 0.0f; // the forward axis along x: no camera
    const VECTORT4<float> white(1.0f);
    struct Case {
        const char* name;
        CRenderTexture *src, *dst, *work;
        const MATRIXT44<float>* previous;
        float time, spacing;
        const VECTORT4<float>* colour;
    };
    const Case cases[] = {
        {"no source", nullptr, dst, work, &small, 1, 1, &white},
        {"no destination", src, nullptr, work, &small, 1, 1, &white},
        {"no colour", src, dst, work, &small, 1, 1, nullptr},
        {"no previous camera", src, dst, work, nullptr, 1, 1, &white},
        {"a camera of NaN", src, dst, work, &nan, 1, 1, &white},
        {"a degenerate camera", src, dst, work, &flat, 1, 1, &white},
        {"a negative time", src, dst, work, &small, -0.5f, 1, &white},
        {"a time of NaN", src, dst, work, &small, std::nanf(""), 1, &white},
        {"a spacing of 0", src, dst, work, &small, 1, 0, &white},
        {"two passes without a work texture", src, dst, nullptr, &small, 1, 1, &white},
        {"three passes into the source", src, src, work, &large, 1, 1, &white},
        {"the work texture as destination", src, work, work, &small, 1, 1, &white},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_seam->resetCalls();
        EXPECT_EQ(InScene([&] {
                      return m_util->MotionBlurCameraRotate(c.src, c.dst, c.work, &identity, c.previous, &P, &P,
                                                            nullptr, c.time, 0.0f, 0, c.spacing, nullptr, FXFMT_DEFAULT,
                                                            c.colour, true);
                  }),
                  E_INVALIDARG);
        EXPECT_EQ(m_seam->calls("IDirect3DDevice9::DrawIndexedPrimitiveUP"), 0);
        EXPECT_EQ(m_seam->calls("IDirect3DDevice9::SetRenderTarget"), 0);
    }
    ExpectNear(src, image, 0.0);
    ExpectNear(dst, PfxRef::Image(64, 32, PfxRef::Color(0.0f)), 0.0);
    // A time share of 0 blurs nothing: the copy.
    ASSERT_EQ(InScene([&] {
                  return m_util->MotionBlurCameraRotate(src, dst, work, &identity, &small, &P, &P, nullptr, 0.0f, 0.0f,
                                                        0, 1.0f, nullptr, FXFMT_DEFAULT, &white, true);
              }),
              S_OK);
    ExpectNear(dst, image, 1.0 / 255);
    // The device refuses the second pass's target: its failure is returned and the textures' modes reset.
    m_seam->resetCalls();
    m_seam->injectFrom("IDirect3DDevice9::SetRenderTarget", 2, D3DERR_INVALIDCALL);
    EXPECT_EQ(InScene([&] {
                  return m_util->MotionBlurCameraRotate(src, dst, work, &identity, &small, &P, &P, nullptr, 1.0f, 0.0f,
                                                        0, 1.0f, nullptr, FXFMT_DEFAULT, &white, true);
              }),
              D3DERR_INVALIDCALL);
    m_seam->clear("IDirect3DDevice9::SetRenderTarget");
    EXPECT_EQ(m_seam->calls("IDirect3DDevice9::DrawIndexedPrimitiveUP"), 1);
    EXPECT_EQ(src->GetGPUTexture()->GetSamplerStateMode(), 0);
    EXPECT_EQ(work->GetGPUTexture()->GetSamplerStateMode(), 0);
}
