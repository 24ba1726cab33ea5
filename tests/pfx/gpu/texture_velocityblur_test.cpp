// The velocity motion blur: its plan, the camera velocity made from a known depth and camera change (signed
// and biased storage) and the blur along it, both read back against the CPU reference, a supplied velocity
// texture with the clamp, and the refused inputs.
#include "MotionTestFixture.h"

#include <cmath>
#include <limits>

using namespace PPFX;
using PfxTest::Capture;

namespace {

// Fixture for the velocity blur tests. Each test calls Util and then MakeTextures before Blur,
// because Blur reads m_util and the four textures. ReferenceBlur rebuilds on the CPU the passes
// that the GPU should have drawn, starting from m_image.
class PfxVelocityBlur : public PfxTest::MotionTest {
protected:
    // 32 x 16 textures: the source, the destination, the work texture, and a depth texture whose alpha holds
    // the projected depth (0.5 to 0.95 over the image).
    void MakeTextures()
    {
        // The gradient is kept as a CPU image so that ReferenceBlur and the unchanged-image checks
        // can start from exactly what was uploaded.
        m_image = PfxRef::Image::Gradient(32, 16);
        m_depth = PfxRef::Image(32, 16);
        // Alpha runs from 0.5 where x·y is 0 up to 0.95 at (31, 15), where 465 / 465 = 1. At (10,
        // 3) it is 0.5 + 0.45·30/465 ≈ 0.529. Only alpha matters, because Blur reads the depth
        // from FXSRC_A.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 32; ++x)
                m_depth.at(x, y) = PfxRef::Color(0.3f, 0.6f, 0.9f, 0.5f + 0.45f * float(x * y) / (31 * 15));
        m_src = Source(m_image, GPUFMT_A16B16G16R16F);
        // Destination and work start at zero, so a refused call can be checked against an all-zero
        // image.
        m_dst = Filled(32, 16, GPUFMT_A16B16G16R16F, PfxRef::Color(0.0f));
        m_work = Filled(32, 16, GPUFMT_A16B16G16R16F, PfxRef::Color(0.0f));
        m_depthTex = Source(m_depth, GPUFMT_A16B16G16R16F);
        // The velocity reference below samples depth with a point-clamp sampler. The half-size
        // case switches this to linear and must restore it.
        m_depthTex->GetGPUTexture()->SetSamplerStateMode(static_cast<EGPU_SAMPLERSTATEMODE>(5)); // point, clamp
    }

    // Wraps MotionBlurCameraVelocity with fixed extras: m_P as both projections, the depth alpha,
    // decode (1, 0) and a white modulation. A null src, dst or work falls back to the fixture
    // texture. The call's HRESULT is returned from inside the scene.
    HRESULT Blur(CRenderTexture* velocity, bool make, const MATRIXT44<float>* current, const MATRIXT44<float>* previous,
                 int store, const VECTORT2<float>* scale, float time, float maxBlur, bool clamp,
                 CRenderTexture* src = nullptr, CRenderTexture* dst = nullptr, CRenderTexture* work = nullptr,
                 const VECTORT2<float>* falloff = nullptr)
    {
        const VECTORT2<float> decode(1.0f, 0.0f);
        const VECTORT4<float> white(1.0f);
        return InScene([&] {
            return m_util->MotionBlurCameraVelocity(src ? src : m_src, dst ? dst : m_dst, work ? work : m_work,
                                                    velocity, make, current, previous, &m_P, &m_P, m_depthTex, FXSRC_A,
                                                    &decode, falloff, store, scale, time, maxBlur, clamp, 0.01f, 0,
                                                    1.0f, nullptr, FXFMT_DEFAULT, &white, true);
        });
    }

    // The blur passes as the reference makes them from the velocity image read back.
    PfxRef::Image ReferenceBlur(const PfxRef::Image& velocity, const VECTORT4<float>& toVector, int passes, int base,
                                int finalSamples, float first, bool signedStore, double clampLength)
    {
        // The image is sampled linearly and the velocity by point, both mirrored, matching the GPU
        // passes being compared.
        const PfxRef::Sampler linearMirror{PfxRef::FILTER_LINEAR, PfxRef::ADDRESS_MIRROR, PfxRef::Color()};
        const PfxRef::Sampler pointMirror{PfxRef::FILTER_POINT, PfxRef::ADDRESS_MIRROR, PfxRef::Color()};
        const double a = 2.0; // the projection's aspect factor (tanX / tanY)
        PfxRef::Image image = m_image;
        // The step grows by the base each pass. With first 0.25 and base 5, the passes use 0.25
        // and then 1.25 screen heights.
        double step = first;
        for (int p = 0; p < passes; ++p) {
            PfxRef::VelocityPass pass;
            // Only the last pass uses the final sample count; every earlier pass uses the base.
            pass.samples = p == passes - 1 ? finalSamples : base;
            pass.signedStore = signedStore;
            // A clampLength of 0 turns the clamp off; any positive value enables it with that
            // length.
            pass.clamp = clampLength > 0;
            pass.o0[0] = toVector.x;
            pass.o0[1] = toVector.y;
            pass.o0[2] = toVector.z;
            pass.o0[3] = toVector.w;
            // The horizontal step is divided by the aspect factor. A step of 0.25 gives 0.125 of
            // the 32-pixel width and 0.25 of the 16-pixel height, which is 4 pixels both ways.
            pass.o2[0] = step / a;
            pass.o2[1] = step;
            pass.o2[2] = 2.0 / 16;
            pass.o2[3] = clampLength;
            pass.tolerance = 0.01;
            // Equal weights of 1/samples, so each pass is a plain average along the velocity.
            pass.weights.assign(size_t(pass.samples), PfxRef::Color(1.0f / pass.samples));
            image = PfxRef::VelocityBlurPass(image, linearMirror, velocity, pointMirror, 32, 16, {0, 0, 1, 1}, pass);
            // Each pass is rounded to float16, as the GPU stores it in a float16 target before the
            // next pass reads it.
            PfxRef::Quantize(image, PfxRef::TARGET_FLOAT16);
            step *= base;
        }
        return image;
    }

    // Near 1 and far 100 are the n and f given to the velocity reference. The 1.0 to 0.5 ratio is
    // the aspect factor of 2 used by ReferenceBlur.
    const PfxRef::Mat4 m_projection = PfxRef::Mat4::Perspective(1.0, 0.5, 1, 100);
    const MATRIXT44<float> m_P = ToMatrix(m_projection);
    const MATRIXT44<float> m_identity = ToMatrix(PfxRef::Mat4::Identity());
    PfxRef::Image m_image, m_depth;
    CRenderTexture *m_src = nullptr, *m_dst = nullptr, *m_work = nullptr, *m_depthTex = nullptr;
};

} // namespace

TEST_F(PfxVelocityBlur, PlanForTheLongestBlur)
{
    Util();
    // The plan is measured in pixels of this 720-row source.
    CRenderTexture* src = MakeTexture(1280, 720, GPUFMT_A8R8G8B8);
    const PfxRef::Mat4 projection = PfxRef::Mat4::Perspective(0.5 * 16 / 9, 0.5, 1, 100);
    const MATRIXT44<float> P = ToMatrix(projection), identity = ToMatrix(PfxRef::Mat4::Identity());
    const MATRIXT44<float> turned = ToMatrix(PfxRef::Mat4::RotationY(0.1));
    struct Case {
        const char* name;
        const MATRIXT44<float>* previous;
        int baseSet;
        float maxBlur;
        int base, passes, finalSamples;
        float pixels;
    };
    // 0.05 of 720 = 36 pixels with 5 samples: 37 wanted, 3 passes, a last pass of 2 raised to 3, spacing 36 / 74.
    const Case cases[] = {
        {"equal cameras", &identity, 0, 0.05f, 5, 3, 3, 36.0f},
        {"a turned camera: the same plan", &turned, 0, 0.05f, 5, 3, 3, 36.0f},
        {"no limit: the screen height", &identity, 0, 0.0f, 5, 5, 3, 720.0f},
        {"8 set: 9 lowered to the 7 of the container", &identity, 8, 0.05f, 7, 2, 7, 36.0f},
        {"2 set: 3", &identity, 2, 0.05f, 3, 4, 3, 36.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // From the cases: setting 0 gives a base of 5, 8 gives 7, and 2 gives 3.
        m_util->SetRecursiveBlurBaseSamples(c.baseSet);
        int base = 0, passes = 0, finalSamples = 0;
        // rotate starts at -1 so an output that is never written fails the comparison.
        float pixels = 0, rotate = -1, first = 0;
        GPUCAMERASTATE start, end;
        ASSERT_EQ(m_util->GetMotionBlurCameraVelocityParameters(src, &identity, c.previous, &P, &P, 1.0f, c.maxBlur,
                                                                false, 0, 1.0f, nullptr, FXFMT_DEFAULT, &base, &passes,
                                                                &finalSamples, &pixels, &rotate, &first, &start, &end),
                  S_OK);
        // The CPU plan for the same length and base cross-checks the device's pass and sample
        // counts.
        const PfxRef::BlurPlan plan = PfxRef::RecursivePlan(c.pixels, c.base, true, 0, 1.0);
        EXPECT_EQ(base, c.base);
        EXPECT_EQ(passes, plan.passes);
        EXPECT_EQ(finalSamples, plan.finalSamples);
        EXPECT_EQ(passes, c.passes);
        EXPECT_EQ(finalSamples, c.finalSamples);
        EXPECT_FLOAT_EQ(pixels, c.pixels);
        // first is the plan's spacing as a fraction of the blur length. In the first case that is
        // (36 / 74) / 36 = 1/74.
        EXPECT_NEAR(first, plan.spacing / c.pixels, 1e-6);
        // The rotation planner's length for the same cameras, limited to 2 fMaxBlur (aspect-corrected), is
        // reported beside the plan.
        const PfxRef::ProbeMovement probe = PfxRef::ProbeCameraRotation(
            PfxRef::Mat4::Identity(),
            [&](double t) {
                // The probe moves the previous camera from identity (t = 0) to the turned camera
                // (t = 1). Equal cameras stay at identity.
                return c.previous == &turned ? PfxRef::Mat4::RotationY(0.1 * t) : PfxRef::Mat4::Identity();
            },
            projection, 1, 100, 1.0, 1280, 720);
        // With maxBlur 0.05 the limit is 0.1. A probe that moved 0.2 expects half its pixel
        // length. A maxBlur of 0 leaves the length unscaled.
        const double limit = 2.0 * c.maxBlur;
        const double expectedRotate =
            limit > 0 && probe.moved > limit ? probe.movedInPixels * limit / probe.moved : probe.movedInPixels;
        // A 1% relative tolerance, plus 1e-3 so that an expected length of zero still passes.
        EXPECT_NEAR(rotate, expectedRotate, 0.01 * expectedRotate + 1e-3);
        if (c.previous == &turned) {
            EXPECT_GT(rotate, 1.0f);
        }
    }
    // 74 is 25·3 − 1: the 5 × 5 samples of the two base passes times the last pass's 3, less one.
    EXPECT_NEAR(36.0 / 74, 36.0 / (25 * 3 - 1), 1e-12); // the spacing in pixels of the first case
    // Back to the default base before the call with mostly null outputs.
    m_util->SetRecursiveBlurBaseSamples(0);
    int passes = -1;
    float first = 0;
    // Each output pointer may be null; here only first is requested, with passes also written.
    ASSERT_EQ(m_util->GetMotionBlurCameraVelocityParameters(src, &identity, &identity, &P, &P, 1.0f, 0.05f, false, 0,
                                                            1.0f, nullptr, FXFMT_DEFAULT, nullptr, &passes, nullptr,
                                                            nullptr, nullptr, &first, nullptr, nullptr),
              S_OK);
    EXPECT_NEAR(first, 1.0 / 74, 1e-6);
}

TEST_F(PfxVelocityBlur, CameraVelocityFromDepthAndItsBlur)
{
    Util();
    MakeTextures();
    // The previous camera turned a little and stood to the side: the scene points moved on the screen.
    const PfxRef::Mat4 previous = PfxRef::Mat4::RotationY(0.05) * PfxRef::Mat4::Translation(0.2, 0.1, 0.0);
    const MATRIXT44<float> previousCamera = ToMatrix(previous);
    const float maxBlur = 0.25f; // 4 pixels: one pass of 5 samples spaced one pixel apart
    struct Case {
        const char* name;
        EGPU_FORMAT format;
        bool signedStore;
        VECTORT4<float> toVector; // the decode (1, 0) or (2, -1) times the scale 0.25
    };
    const Case cases[] = {
        {"float16: signed", GPUFMT_A16B16G16R16F, true, VECTORT4<float>(0.25f, 0.25f, 0.0f, 0.0f)},
        {"8 bits: biased", GPUFMT_A8R8G8B8, false, VECTORT4<float>(0.5f, 0.5f, -0.25f, -0.25f)},
    };
    // Maps the current projected point back through the previous camera. The reference takes its
    // inverse as its transform.
    const PfxRef::Mat4 toPrevious =
        m_projection.Inverse() * PfxRef::Mat4::Identity() * previous.Inverse() * m_projection;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRenderTexture* velocity = Filled(32, 16, c.format, PfxRef::Color(0.0f));
        // make = true builds the velocity from depth. Whether it is stored signed or biased
        // follows from the per-case texture format.
        ASSERT_EQ(Blur(velocity, true, &m_identity, &previousCamera, -2, nullptr, 1.0f, maxBlur, false), S_OK);
        PfxRef::MakeVelocity make;
        make.transform = toPrevious.Inverse();
        make.n = 1;
        make.f = 100;
        // With maxBlur 0.25: nx = 0.5·2/0.25 = 4 and ny = −0.5/0.25 = −2. Dividing by maxBlur
        // stores the velocity in units of the longest blur, and the sign flips y.
        make.nx = 0.5 * 2.0 / maxBlur;
        make.ny = -0.5 / maxBlur;
        // Signed storage keeps v. Biased storage writes 0.5v + 0.5, which the (2, −1) decode
        // undoes: 2(0.5v + 0.5) − 1 = v.
        make.sx = c.signedStore ? 1.0 : 0.5;
        make.sy = c.signedStore ? 0.0 : 0.5;
        const PfxRef::Sampler pointClamp{PfxRef::FILTER_POINT, PfxRef::ADDRESS_CLAMP, PfxRef::Color()};
        const PfxRef::Image expectedVelocity = PfxRef::CameraVelocity(m_depth, pointClamp, 32, 16, {0, 0, 1, 1}, make);
        // Float16 gets 3e-3; 8 bits gets just over one step of 1/255.
        ExpectNear(velocity, expectedVelocity, c.signedStore ? 3e-3 : 1.01 / 255, 3);
        const PfxRef::Image drawn = ReadBack(velocity);
        double longest = 0;
        for (const PfxRef::Color& p : drawn.pixels)
            longest = std::max(longest, std::fabs(c.signedStore ? double(p.r) : 2.0 * p.r - 1));
        EXPECT_GT(longest, 0.05) << "the pixels moved";

        VECTORT4<float> uploaded[5];
        ASSERT_EQ(m_util->GetEffect()->GetVectorArray(m_util->RefShaderSet().hfx.afRGBA_Offset, uploaded, 5), S_OK);
        // The 0.25 scale undoes the division by maxBlur. Signed: (1, 0)·0.25 gives (0.25, 0.25, 0,
        // 0). Biased: (2, −1)·0.25 gives (0.5, 0.5, −0.25, −0.25).
        EXPECT_EQ(uploaded[0], c.toVector);
        EXPECT_EQ(m_util->GetEffect()->GetCurrentTechnique(),
                  m_util->GetHandle_tech_MotionBlurVelocity(5, c.signedStore, false, true, true, FXFMT_DEFAULT));
        // The reference blurs the velocity that was actually drawn, so velocity error does not
        // leak into the blur comparison. This is one pass of 5 samples at 0.25.
        ExpectNear(m_dst, ReferenceBlur(drawn, c.toVector, 1, 5, 5, 0.25f, c.signedStore, 0.0), 3e-3);
        // After the call, both the source and velocity textures are back at sampler mode 0.
        EXPECT_EQ(m_src->GetGPUTexture()->GetSamplerStateMode(), 0);
        EXPECT_EQ(velocity->GetGPUTexture()->GetSamplerStateMode(), 0);
    }
    // A velocity texture of half the size holds the whole frame at its own resolution (the depth, bilinear over
    // the image, read with linear filtering).
    {
        CRenderTexture* half = Filled(16, 8, GPUFMT_A16B16G16R16F, PfxRef::Color(0.0f));
        m_depthTex->GetGPUTexture()->SetSamplerStateMode(static_cast<EGPU_SAMPLERSTATEMODE>(4)); // linear, clamp
        ASSERT_EQ(Blur(half, true, &m_identity, &previousCamera, 0, nullptr, 1.0f, maxBlur, false), S_OK);
        PfxRef::MakeVelocity make;
        make.transform = toPrevious.Inverse();
        make.nx = 0.5 * 2.0 / maxBlur;
        make.ny = -0.5 / maxBlur;
        const PfxRef::Sampler linearClamp{PfxRef::FILTER_LINEAR, PfxRef::ADDRESS_CLAMP, PfxRef::Color()};
        // Compared at 16 × 8 with linear sampling, matching the sampler mode set above.
        ExpectNear(half, PfxRef::CameraVelocity(m_depth, linearClamp, 16, 8, {0, 0, 1, 1}, make), 3e-3, 3);
        // Point sampling is restored for the falloff case, whose reference uses point clamp.
        m_depthTex->GetGPUTexture()->SetSamplerStateMode(static_cast<EGPU_SAMPLERSTATEMODE>(5));
    }
    // With the depth falloff the movement is weighted by saturate(z x / (1 - 1/256) + y - 1/256): near pixels
    // move less.
    {
        CRenderTexture* faded = Filled(32, 16, GPUFMT_A16B16G16R16F, PfxRef::Color(0.0f));
        const VECTORT2<float> falloff(1.5f, -0.5f);
        ASSERT_EQ(Blur(faded, true, &m_identity, &previousCamera, 0, nullptr, 1.0f, maxBlur, false, nullptr, nullptr,
                       nullptr, &falloff),
                  S_OK);
        PfxRef::MakeVelocity make;
        make.transform = toPrevious.Inverse();
        make.nx = 0.5 * 2.0 / maxBlur;
        make.ny = -0.5 / maxBlur;
        make.falloff = true;
        // Depth 0.5 gives 0.75/0.9961 − 0.5039 ≈ 0.249. Depth 0.95 gives 1.4306 − 0.5039 ≈ 0.927.
        // Near pixels keep about a quarter of their movement.
        make.fx = 1.5 / (1 - 1.0 / 256);
        make.fy = -0.5 - 1.0 / 256;
        const PfxRef::Sampler pointClamp{PfxRef::FILTER_POINT, PfxRef::ADDRESS_CLAMP, PfxRef::Color()};
        ExpectNear(faded, PfxRef::CameraVelocity(m_depth, pointClamp, 32, 16, {0, 0, 1, 1}, make), 3e-3, 3);
    }
    // A camera that did not move: no velocity, the image as it was.
    CRenderTexture* velocity = Filled(32, 16, GPUFMT_A16B16G16R16F, PfxRef::Color(0.5f));
    // The texture was filled with 0.5, so the zeros read back must have been written by this call.
    ASSERT_EQ(Blur(velocity, true, &m_identity, &m_identity, -2, nullptr, 1.0f, maxBlur, false), S_OK);
    const PfxRef::Image still = ReadBack(velocity);
    for (const PfxRef::Color& p : still.pixels) {
        EXPECT_NEAR(p.r, 0.0f, 1e-3);
        EXPECT_NEAR(p.g, 0.0f, 1e-3);
    }
    PfxRef::Image unchanged = m_image;
    // The blur of zero velocity must equal the source as rounded to float16.
    PfxRef::Quantize(unchanged, PfxRef::TARGET_FLOAT16);
    ExpectNear(m_dst, unchanged, 2e-3);
}

TEST_F(PfxVelocityBlur, SuppliedVelocityWithTheClamp)
{
    Util();
    MakeTextures();
    // A supplied 8-bit velocity texture: a movement right and down of 0.3 screen heights in the left half and
    // 1.35 in the right half, which the clamp shortens to the longest blur (0.5); depth 0 in b.
    PfxRef::Image stored(32, 16);
    // With toVector (3, 0.5, −1.5, −0.25): r 0.6 gives 3·0.6 − 1.5 = 0.3, r 0.95 gives 1.35, and g
    // 0.6 gives 0.05.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) stored.at(x, y) = PfxRef::Color(x < 16 ? 0.6f : 0.95f, 0.6f, 0.0f, 1.0f);
    CRenderTexture* velocity = Source(stored, GPUFMT_A8R8G8B8);
    const VECTORT2<float> scale(1.5f, 0.25f);
    const float maxBlur = 0.5f; // 8 pixels: 2 passes, the last of 3 samples
    for (const bool clamp : {false, true}) {
        SCOPED_TRACE(clamp ? "clamped" : "not clamped");
        // The source is uploaded again so both rounds start from the same image.
        Upload(m_src, m_image);
        // make = false uses the supplied texture; store 1 and the scale describe how it is
        // decoded.
        ASSERT_EQ(Blur(velocity, false, &m_identity, &m_identity, 1, &scale, 1.0f, maxBlur, clamp), S_OK);
        EXPECT_EQ(m_util->GetEffect()->GetCurrentTechnique(),
                  m_util->GetHandle_tech_MotionBlurVelocity(3, false, clamp, true, true, FXFMT_DEFAULT));
        // The biased decode (2, −1) times the scale (1.5, 0.25).
        const VECTORT4<float> toVector(2 * scale.x, 2 * scale.y, -scale.x, -scale.y);
        const PfxRef::BlurPlan plan = PfxRef::RecursivePlan(8, 5, true, 0, 1.0);
        ASSERT_EQ(plan.passes, 2);
        ASSERT_EQ(plan.finalSamples, 3);
        // Clamped, the reference limits movement to maxBlur 0.5, so the right half blurs as far as
        // 0.5 instead of 1.35.
        ExpectNear(m_dst, ReferenceBlur(stored, toVector, 2, 5, 3, float(plan.spacing / 8), false, clamp ? maxBlur : 0),
                   3e-3);
    }
}

TEST_F(PfxVelocityBlur, ShaderModel2BlursWithTheTwins)
{
    // Shader model 2 is chosen before Util so the utility is built for it.
    UseShaderModel2();
    Util();
    MakeTextures();
    // A supplied float16 velocity texture, stored signed: a movement of 0.2 screen heights to the left and a
    // little up, depth 0.5 in b.
    PfxRef::Image stored(32, 16, PfxRef::Color(-0.4f, 0.1f, 0.5f, 1.0f));
    CRenderTexture* velocity = Source(stored, GPUFMT_A16B16G16R16F);
    const VECTORT2<float> scale(0.5f, 0.5f);
    ASSERT_EQ(Blur(velocity, false, &m_identity, &m_identity, 0, &scale, 1.0f, 0.5f, false), S_OK);
    const PfxRef::BlurPlan plan = PfxRef::RecursivePlan(8, 5, true, 0, 1.0);
    // Selected by the last pass's sample count through the index finalSamples − 1.
    const FXHANDLE twin = m_util->RefShaderSet().hfx.tech_MotionBlurVelocityT2_Sn[0][0][2][1][plan.finalSamples - 1][0];
    EXPECT_NE(twin, 0u);
    EXPECT_EQ(m_util->GetEffect()->GetCurrentTechnique(), twin);
    ExpectNear(m_dst,
               ReferenceBlur(stored, VECTORT4<float>(0.5f, 0.5f, 0.0f, 0.0f), plan.passes, 5, plan.finalSamples,
                             float(plan.spacing / 8), true, 0.0),
               3e-3);
}

TEST_F(PfxVelocityBlur, RefusedInputsDrawNothing)
{
    // The device is wrapped so the calls of each refused case can be counted, and m_gpu is
    // recreated over the wrapper.
    m_seam.reset(new VeskTest::D3D9Seam(D3DDevice()));
    m_gpu = CreateDevice(m_seam->device());
    Util();
    MakeTextures();
    CRenderTexture* velocity = Filled(32, 16, GPUFMT_A16B16G16R16F, PfxRef::Color(0.0f));
    const MATRIXT44<float> turned = ToMatrix(PfxRef::Mat4::RotationY(0.1));
    MATRIXT44<float> nan = turned;
    // A single NaN element is enough to make the camera invalid.
    nan(1, 1) = std::numeric_limits<float>::quiet_NaN();
    const VECTORT2<float> scale(1.0f, 1.0f);
    struct Case {
        const char* name;
        CRenderTexture *src, *dst, *work, *velocity;
        bool make;
        const MATRIXT44<float>* previous;
        float time, maxBlur;
    };
    CRenderTexture* none = nullptr;
    // Each case must fail with E_INVALIDARG before any render target is set or anything is drawn.
    // A maxBlur of 0.5 is 8 pixels, which needs two passes.
    const Case cases[] = {
        {"no source", none, m_dst, m_work, velocity, true, &turned, 1, 0.25f},
        {"no destination", m_src, none, m_work, velocity, true, &turned, 1, 0.25f},
        {"no velocity texture", m_src, m_dst, m_work, none, true, &turned, 1, 0.25f},
        {"the source as velocity texture", m_src, m_dst, m_work, m_src, true, &turned, 1, 0.25f},
        {"a camera of NaN", m_src, m_dst, m_work, velocity, true, &nan, 1, 0.25f},
        {"a negative time", m_src, m_dst, m_work, velocity, true, &turned, -1, 0.25f},
        {"two passes without a work texture", m_src, m_dst, none, velocity, true, &turned, 1, 0.5f},
        {"the velocity texture as destination", m_src, velocity, m_work, velocity, false, &turned, 1, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counts are reset so each case is judged only by its own calls.
        m_seam->resetCalls();
        const VECTORT2<float> decode(1.0f, 0.0f);
        const VECTORT4<float> white(1.0f);
        EXPECT_EQ(InScene([&] {
                      return m_util->MotionBlurCameraVelocity(c.src, c.dst, c.work, c.velocity, c.make, &m_identity,
                                                              c.previous, &m_P, &m_P, m_depthTex, FXSRC_A, &decode,
                                                              nullptr, -2, &scale, c.time, c.maxBlur, false, 0.0f, 0,
                                                              1.0f, nullptr, FXFMT_DEFAULT, &white, true);
                  }),
                  E_INVALIDARG);
        EXPECT_EQ(m_seam->calls("IDirect3DDevice9::SetRenderTarget"), 0);
        EXPECT_EQ(m_seam->calls("IDirect3DDevice9::DrawIndexedPrimitiveUP"), 0);
    }
    PfxRef::Image image = m_image;
    PfxRef::Quantize(image, PfxRef::TARGET_FLOAT16);
    // After all refusals, source and destination must be bit-identical to their starting contents.
    ExpectNear(m_src, image, 0.0);
    ExpectNear(m_dst, PfxRef::Image(32, 16, PfxRef::Color(0.0f)), 0.0);
    // One pass of a blur: an even count is reported and drawn as it is; counts outside 1 to 8 are refused.
    Capture::clear();
    const VECTORT4<float> toVector(1, 1, 0, 0);
    const VECTORT2<float> offsets(0.1f, 0.1f);
    for (const int n : {0, 9, -1}) {
        EXPECT_EQ(InScene([&] {
                      // A target is bound first so the draw itself decides the result.
                      EXPECT_EQ(CRenderTexture::SetRenderTexture(m_dst), S_OK);
                      return m_util->DrawRectGPU_MotionBlurVelocity(
                          0, 0, 32, 16, 0, 0, 1, 1, n, &toVector, &offsets, 2.0f / 16, 0.0f, 0.0f, true, nullptr,
                          m_src->GetGPUTexture(), velocity->GetGPUTexture(), FXFMT_DEFAULT, 0);
                  }),
                  E_NOTIMPL)
            << n;
    }
    // Only −1 and 9 break the assertion; 0 satisfies it and is still refused with E_NOTIMPL.
    EXPECT_EQ(AssertConditions(),
              (std::vector<std::wstring>{L"nSamples >= 0 && nSamples <= maxSamples",
                                         L"nSamples >= 0 && nSamples <= maxSamples"}));
}
