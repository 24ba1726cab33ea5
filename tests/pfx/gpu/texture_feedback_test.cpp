// The feedback pass: the previous frame moved, recoloured and weighted into the current one, mixed in the
// shader or by the blend unit, drawn against the CPU reference; the blend states it leaves on the device; the
// refused inputs.
#include "MotionTestFixture.h"

#include <cmath>
#include <limits>

using namespace PPFX;
using PfxTest::Capture;

namespace {

// Fixture that builds the previous and current frames as CPU images in SetUp. It makes no device
// textures until a test calls MakeTextures, so a test can first swap in another device, as
// RefusedInputsChangeNothing does.
class PfxFeedback : public PfxTest::MotionTest {
protected:
    void SetUp() override
    {
        MotionTest::SetUp();
        // The previous frame is a gradient. The current frame's second checker colour has an alpha
        // of 0.5, so the alpha channel differs between cells as well.
        m_previous = PfxRef::Image::Gradient(32, 32);
        m_current = PfxRef::Image::Checkerboard(32, 32, 4, PfxRef::Color(0.8f, 0.2f, 0.4f, 1.0f),
                                                PfxRef::Color(0.1f, 0.6f, 0.3f, 0.5f));
    }

    // The feedback and current textures (linear filtering, clamped: the reference's sampler) and a destination.
    void MakeTextures()
    {
        // Half-float textures keep values finer than 8 bits per channel, which the 2e-3 and 1e-3
        // tolerances of the comparisons below rely on.
        m_feedbackTex = Source(m_previous, GPUFMT_A16B16G16R16F);
        m_currentTex = Source(m_current, GPUFMT_A16B16G16R16F);
        // Only the current texture gets mode 4. The tests later check that each texture ends a
        // draw with the mode it had before it.
        m_currentTex->GetGPUTexture()->SetSamplerStateMode(static_cast<EGPU_SAMPLERSTATEMODE>(4));
        // The destination starts black. A refused draw must leave it all zeros, which the last
        // check of RefusedInputsChangeNothing compares with a tolerance of 0.
        m_dstTex = Filled(32, 32, GPUFMT_A16B16G16R16F, PfxRef::Color(0.0f));
    }

    PfxRef::Image m_previous, m_current;
    CRenderTexture* m_feedbackTex = nullptr;
    CRenderTexture* m_currentTex = nullptr;
    CRenderTexture* m_dstTex = nullptr;
    // CPU sampler handed to PfxRef::Feedback for both frames: linear filtering, clamped
    // addressing, default border colour.
    const PfxRef::Sampler m_clamp{PfxRef::FILTER_LINEAR, PfxRef::ADDRESS_CLAMP, PfxRef::Color()};
};

} // namespace

TEST_F(PfxFeedback, ShaderMixingAgainstTheReference)
{
    Util();
    MakeTextures();
    m_feedbackTex->GetGPUTexture()->SetSamplerStateMode(static_cast<EGPU_SAMPLERSTATEMODE>(9)); // point, mirror
    // Colour: the identity with a red offset of 0.1 and some green into blue; position: a zoom, a turn and a shift.
    PfxRef::Mat4 colour = PfxRef::Mat4::Identity();
    // Row 3 is the offset row, so m[3][0] adds 0.1 to red. m[1][2] feeds a quarter of green into
    // blue.
    colour.m[3][0] = 0.1;
    colour.m[1][2] = 0.25;
    // A turn of 0.3 radians about z. Scaling only the upper-left 2x2 by 0.8 zooms without touching
    // the offset row set below.
    PfxRef::Mat4 position = PfxRef::Mat4::RotationAxis(0, 0, 1, 0.3);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) position.m[r][c] *= 0.8;
    position.m[3][0] = 0.1;
    position.m[3][1] = -0.05;
    // The device gets float copies of the matrices, while the reference keeps the double
    // originals.
    const MATRIXT44<float> colourMatrix = ToMatrix(colour), positionMatrix = ToMatrix(position);
    const MATRIXT44<float> identity = ToMatrix(PfxRef::Mat4::Identity());
    // w1 weighs the previous frame and w2 the current one, as the first two case names show. An
    // aspect of 0 stands for the texture's own aspect.
    struct Case {
        const char* name;
        float w1, w2;
        const MATRIXT44<float>* colour;
        const MATRIXT44<float>* position;
        float aspect;
    };
    const Case cases[] = {
        {"weight 0: the current frame", 0.0f, 1.0f, nullptr, nullptr, 0.0f},
        {"weight 1: the previous frame", 1.0f, 0.0f, nullptr, nullptr, 0.0f},
        {"identity matrices count as none", 0.4f, 0.5f, &identity, &identity, 0.0f},
        {"recoloured", 0.6f, 0.3f, &colourMatrix, nullptr, 0.0f},
        {"moved, the aspect of the texture", 0.7f, 0.25f, nullptr, &positionMatrix, 0.0f},
        {"moved and recoloured, a wide aspect", 0.5f, 0.5f, &colourMatrix, &positionMatrix, 1.5f},
    };
    // tech_Feedback is indexed by mixing path, then by recolouring: [1][..] is the shader path
    // used here, [0][0] the blend-unit path of the next test.
    const TEXSHADERHANDLES& hfx = m_util->RefShaderSet().hfx;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the captured asserts so that AssertConditions reports only this draw's.
        Capture::clear();
        ASSERT_EQ(InScene([&] {
                      // Blend false mixes in the shader. The fifth argument, true, has the pass
                      // bind m_dstTex itself.
                      return m_util->DrawRectGPU_Feedback(m_feedbackTex, m_currentTex, m_dstTex, false, true, c.w1,
                                                          c.w2, c.colour, c.position, c.aspect, FXFMT_RGB_RGB, 0);
                  }),
                  S_OK);
        EXPECT_TRUE(AssertConditions().empty());
        // The identity colour matrix must select the plain technique, so only the colourMatrix
        // pointer counts as recoloured.
        const bool recoloured = c.colour == &colourMatrix;
        EXPECT_EQ(m_util->GetEffect()->GetCurrentTechnique(), hfx.tech_Feedback[1][recoloured ? 1 : 0]);
        PfxRef::FeedbackSettings s;
        s.w1 = c.w1;
        s.w2 = c.w2;
        s.color = recoloured ? &colour : nullptr;
        // Identity position matrices likewise reach the reference as none.
        s.position = c.position == &positionMatrix ? &position : nullptr;
        // An aspect of 0 means the texture's own aspect, which is 1 for 32 x 32.
        s.aspect = c.aspect > 0 ? c.aspect : 1.0;
        // No blending, so the reference gets an empty target image. {0, 0, 1, 1} covers the whole
        // texture.
        ExpectNear(m_dstTex, PfxRef::Feedback(m_previous, m_current, PfxRef::Image(), m_clamp, 32, 32, {0, 0, 1, 1}, s),
                   2e-3);
        EXPECT_EQ(m_feedbackTex->GetGPUTexture()->GetSamplerStateMode(), 9) << "the feedback's mode restored";
        EXPECT_EQ(m_currentTex->GetGPUTexture()->GetSamplerStateMode(), 4);
    }
    // The plain weights give the frames themselves.
    ASSERT_EQ(InScene([&] {
                  return m_util->DrawRectGPU_Feedback(m_feedbackTex, m_currentTex, m_dstTex, false, true, 0.0f, 1.0f,
                                                      nullptr, nullptr, 0.0f, FXFMT_RGB_RGB, 0);
              }),
              S_OK);
    // A plain copy through the pass, so the tolerance is tighter than for the mixed cases.
    ExpectNear(m_dstTex, m_current, 1e-3);
}

TEST_F(PfxFeedback, HardwareBlendingOntoTheBoundTarget)
{
    Util();
    MakeTextures();
    // The blend unit mixes onto what the target holds, so the target is given the current frame
    // first.
    Upload(m_dstTex, m_current); // the target already holds the current frame
    IDirect3DDevice9* d3d = D3DDevice();
    DWORD enable = 0, source = 0, destination = 0, factor = 0;
    ASSERT_EQ(InScene([&] {
                  // The pass is told not to bind (fifth argument false), so the test binds the
                  // destination itself.
                  EXPECT_EQ(CRenderTexture::SetRenderTexture(m_dstTex), S_OK);
                  const HRESULT hr = m_util->DrawRectGPU_Feedback(m_feedbackTex, m_currentTex, m_dstTex, true, false,
                                                                  0.1f, 0.9f, nullptr, nullptr, 0.0f, FXFMT_RGB_RGB, 0);
                  d3d->GetRenderState(D3DRS_ALPHABLENDENABLE, &enable);
                  d3d->GetRenderState(D3DRS_SRCBLEND, &source);
                  d3d->GetRenderState(D3DRS_DESTBLEND, &destination);
                  d3d->GetRenderState(D3DRS_BLENDFACTOR, &factor);
                  return hr;
              }),
              S_OK);
    // The draw ran with blend mode 4: one, the blend factor of w2 in every channel.
    EXPECT_EQ(enable, DWORD(TRUE));
    EXPECT_EQ(source, DWORD(D3DBLEND_ONE));
    EXPECT_EQ(destination, DWORD(D3DBLEND_BLENDFACTOR));
    // The blend factor packs one byte per channel. Each byte must be 0.9 * 255 = 229.5 within 0.5,
    // so 229 or 230.
    for (int shift = 0; shift < 32; shift += 8) EXPECT_NEAR(double((factor >> shift) & 0xff), 0.9 * 255, 0.5);
    EXPECT_EQ(m_util->GetEffect()->GetCurrentTechnique(), m_util->RefShaderSet().hfx.tech_Feedback[0][0]);
    EXPECT_EQ(Gpu()->GetBlendMode(), 0) << "the next draw blends no more";
    PfxRef::FeedbackSettings s;
    s.w1 = 0.1;
    s.w2 = 0.9;
    s.blend = true;
    PfxRef::Image target = m_current;
    // The target holds the current frame in float16, so the reference blends onto that rounded
    // copy.
    PfxRef::Quantize(target, PfxRef::TARGET_FLOAT16);
    // Kept for the third draw, which must produce the same image.
    const PfxRef::Image expected = PfxRef::Feedback(m_previous, m_current, target, m_clamp, 32, 32, {0, 0, 1, 1}, s);
    ExpectNear(m_dstTex, expected, 2e-3);

    // The next pass draws without blending.
    ASSERT_EQ(InScene([&] {
                  // Weights 1 and 0 without blending. The result must be the previous frame, and
                  // the device's blending must now be off.
                  return m_util->DrawRectGPU_Feedback(m_feedbackTex, m_currentTex, m_dstTex, false, true, 1.0f, 0.0f,
                                                      nullptr, nullptr, 0.0f, FXFMT_RGB_RGB, 0);
              }),
              S_OK);
    d3d->GetRenderState(D3DRS_ALPHABLENDENABLE, &enable);
    EXPECT_EQ(enable, DWORD(FALSE));
    ExpectNear(m_dstTex, m_previous, 1e-3);

    // Binding the destination while blending is reported; the pass binds it and blends onto its content.
    Upload(m_dstTex, m_current);
    Capture::clear();
    ASSERT_EQ(InScene([&] {
                  // Blending and binding together: the pass reports !bBlend but still returns S_OK
                  // and draws the same image.
                  return m_util->DrawRectGPU_Feedback(m_feedbackTex, m_currentTex, m_dstTex, true, true, 0.1f, 0.9f,
                                                      nullptr, nullptr, 0.0f, FXFMT_RGB_RGB, 0);
              }),
              S_OK);
    EXPECT_EQ(AssertConditions(), std::vector<std::wstring>{L"!bBlend"});
    ExpectNear(m_dstTex, expected, 2e-3);
}

TEST_F(PfxFeedback, RefusedInputsChangeNothing)
{
    // The seam wraps the device so that its calls can be counted and made to fail. m_gpu is
    // rebuilt on it before Util and MakeTextures, so both use the seam.
    m_seam.reset(new VeskTest::D3D9Seam(D3DDevice()));
    m_gpu = CreateDevice(m_seam->device());
    Util();
    MakeTextures();
    const MATRIXT44<float> position = ToMatrix(PfxRef::Mat4::Translation(0.1, 0, 0));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        CRenderTexture *feedback, *current, *dst;
        bool blend;
        float aspect;
    };
    // Every case passes a position matrix. Only the last one pairs it with a NaN aspect, while the
    // others each lack one texture.
    const Case cases[] = {
        {"no feedback texture", nullptr, m_currentTex, m_dstTex, false, 0.0f},
        {"no current texture", m_feedbackTex, nullptr, m_dstTex, false, 0.0f},
        {"no current texture, blending", m_feedbackTex, nullptr, m_dstTex, true, 0.0f},
        {"no destination", m_feedbackTex, m_currentTex, nullptr, false, 0.0f},
        {"an aspect of NaN with a position matrix", m_feedbackTex, m_currentTex, m_dstTex, false, nan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Call counts start from zero for each case.
        m_seam->resetCalls();
        EXPECT_EQ(InScene([&] {
                      // Binding is requested only when not blending, so the blending case is
                      // refused for its missing texture and not reported for !bBlend.
                      return m_util->DrawRectGPU_Feedback(c.feedback, c.current, c.dst, c.blend, !c.blend, 0.5f, 0.5f,
                                                          nullptr, &position, c.aspect, FXFMT_RGB_RGB, 0);
                  }),
                  E_INVALIDARG);
        EXPECT_EQ(m_seam->calls("IDirect3DDevice9::SetRenderTarget"), 0);
        EXPECT_EQ(m_seam->calls("IDirect3DDevice9::SetTexture"), 0);
        EXPECT_EQ(m_seam->calls("IDirect3DDevice9::DrawIndexedPrimitiveUP"), 0);
        // A refused call must also leave the device's blend mode at 0.
        EXPECT_EQ(Gpu()->GetBlendMode(), 0);
    }
    // Without the technique: E_NOTIMPL, reported, nothing bound or drawn.
    FXHANDLE& technique = m_util->RefShaderSet().hfx.tech_Feedback[1][0];
    const FXHANDLE saved = technique;
    technique = 0;
    Capture::clear();
    m_seam->resetCalls();
    EXPECT_EQ(InScene([&] {
                  return m_util->DrawRectGPU_Feedback(m_feedbackTex, m_currentTex, m_dstTex, false, true, 0.5f, 0.5f,
                                                      nullptr, nullptr, 0.0f, FXFMT_RGB_RGB, 0);
              }),
              E_NOTIMPL);
    // Restored right after the call, before the checks, so that later draws find the technique
    // again.
    technique = saved;
    EXPECT_EQ(AssertConditions(), std::vector<std::wstring>{L"hTech"});
    EXPECT_EQ(m_seam->calls("IDirect3DDevice9::SetRenderTarget"), 0);
    EXPECT_EQ(m_seam->calls("IDirect3DDevice9::DrawIndexedPrimitiveUP"), 0);
    // A destination the device refuses to bind: its failure, and the feedback texture's mode untouched.
    m_feedbackTex->GetGPUTexture()->SetSamplerStateMode(static_cast<EGPU_SAMPLERSTATEMODE>(13));
    m_seam->resetCalls();
    // The pass returns the device's own failure code here, not E_INVALIDARG.
    m_seam->inject("IDirect3DDevice9::SetRenderTarget", D3DERR_INVALIDCALL);
    EXPECT_EQ(InScene([&] {
                  return m_util->DrawRectGPU_Feedback(m_feedbackTex, m_currentTex, m_dstTex, false, true, 0.5f, 0.5f,
                                                      nullptr, nullptr, 0.0f, FXFMT_RGB_RGB, 0);
              }),
              D3DERR_INVALIDCALL);
    // Cleared so that the fixture's later device calls succeed.
    m_seam->clear("IDirect3DDevice9::SetRenderTarget");
    EXPECT_EQ(m_seam->calls("IDirect3DDevice9::DrawIndexedPrimitiveUP"), 0);
    EXPECT_EQ(m_feedbackTex->GetGPUTexture()->GetSamplerStateMode(), 13);
    // Tolerance 0: the failed bind must have written nothing into the black destination.
    ExpectNear(m_dstTex, PfxRef::Image(32, 32, PfxRef::Color(0.0f)), 0.0);
}
