// The multiply-add and resample passes drawn on the real device and read back against the CPU reference:
// plain colour with bilinear and point sampling, every HDR encoding pair, the technique searches up (shader
// model 3) and down (shader model 2 through the seam), and the resample tap plans.
#include "TextureTestFixture.h"
#include "gpu/GPUTexture.h"

using namespace PPFX;
using PfxTest::Capture;

namespace {

// Fixture for the pass tests. Search is a member rather than a free helper so it can replace
// m_seam and m_gpu with a shader-model-2 device before Util() builds the utility on them.
class PfxTexturePass : public PfxTest::TextureTest {
protected:
    // Runs the 8-tap technique-search check, on the current device when sm3 is true or on a capped
    // device otherwise. The device swap has to come before Util(), because the utility is built on
    // whatever m_gpu holds at that point.
    void Search(bool sm3);
};

// Offsets of a 2 x 4 pattern in texels of a 64-texel source.
void Pattern8(VECTORT4<float>* offsets, VECTORT4<float>* weights)
{
    // Column j % 4 minus 1.5 gives -1.5 to 1.5 texels, and row j / 4 minus 0.5 gives -0.5 to 0.5
    // texels, centred on the pixel; dividing by 64 puts them in UV units. For example, j = 5 gives
    // (-0.5 / 64, 0.5 / 64).
    for (int j = 0; j < 8; ++j) {
        offsets[j] = VECTORT4<float>(((j % 4) - 1.5f) / 64.0f, ((j / 4) - 0.5f) / 64.0f, 0.0f, 0.0f);
        // The weights differ per tap and per channel (x runs from 0.05 to 0.19, z from 0.125 down
        // to 0.055), so a dropped, reordered or rescaled tap changes the expected colour.
        weights[j] = VECTORT4<float>(0.05f + 0.02f * j, 0.1f, 0.125f - 0.01f * j, 0.125f);
    }
}

// CPU reference for one pixel of a multiply-add pass. Each of the first n taps is sampled at (u,
// v) plus its offset, decoded with the given encoding and curve, multiplied channel by channel by
// its weight, and added to the sum. n may be smaller than the arrays: Search passes 7 of 8 to
// mirror a dropped tap.
PfxRef::Color WeightedSum(const PfxRef::Image& src, const PfxRef::Sampler& sampler, float u, float v, int n,
                          const VECTORT4<float>* offsets, const VECTORT4<float>* weights, PfxRef::Encoding decode,
                          const PfxRef::Curve& curve)
{
    PfxRef::Color sum;
    for (int j = 0; j < n; ++j) {
        // The decode is applied to each tap before weighting, so the sum is formed in decoded
        // values, not in encoded ones.
        const PfxRef::Color c =
            PfxRef::Decode(decode, PfxRef::Sample(src, sampler, u + offsets[j].x, v + offsets[j].y), curve);
        sum = sum + c * PfxRef::Color(weights[j].x, weights[j].y, weights[j].z, weights[j].w);
    }
    return sum;
}

} // namespace

// Eight weighted taps from a 64 x 64 source into a 32 x 32 target, once for each sampler mode in
// the table. The same mode number drives both the device texture and the reference sampler, so the
// two agree at the edges, where the offsets reach 1.5 texels past the border.
TEST_F(PfxTexturePass, MadT1WeightedSamplesOfAGradientAndACheckerboard)
{
    Util();
    struct Case {
        const char* name;
        PfxRef::Image image;
        // The mode is cast to EGPU_SAMPLERSTATEMODE for the device and also passed to
        // Sampler::FromMode for the reference; the case name records which filtering and
        // addressing the number is expected to mean.
        int mode; // sampler state mode of the source
    };
    const Case cases[] = {
        {"gradient, bilinear, border", PfxRef::Image::Gradient(64, 64), 0},
        {"checkerboard, point, wrap",
         PfxRef::Image::Checkerboard(64, 64, 3, PfxRef::Color(0.9f, 0.1f, 0.4f, 1.0f),
                                     PfxRef::Color(0.1f, 0.8f, 0.3f, 0.2f)),
         13},
        {"gradient, bilinear, mirror", PfxRef::Image::Gradient(64, 64), 8},
    };
    for (const Case& c : cases) {
        // A local copy is uploaded, and the reference lambda captures that same copy, so the
        // device and the CPU read identical pixels.
        PfxRef::Image src = c.image;
        CRenderTexture* source = Source(src, GPUFMT_A8R8G8B8);
        // Half the source size, so each target pixel covers 2 x 2 source texels. Pattern8's
        // offsets are in source-texel units, divided by 64.
        CRenderTexture* dst = MakeTexture(32, 32, GPUFMT_A8R8G8B8);
        VECTORT4<float> offsets[8], weights[8];
        Pattern8(offsets, weights);
        // The mode is set on the source texture before the draw so that the draw samples with it.
        source->GetGPUTexture()->SetSamplerStateMode(static_cast<EGPU_SAMPLERSTATEMODE>(c.mode));
        ASSERT_EQ(InScene([&] {
                      Bind(dst);
                      // The destination rectangle is the whole 32 x 32 target, the UV rectangle is
                      // 0 to 1, there are 8 taps, and FXFMT_DEFAULT is the format.
                      return m_util->DrawRectGPU_MadT1_Sn(0, 0, 32, 32, 0, 0, 1, 1, 8, offsets, weights,
                                                          source->GetGPUTexture(), FXFMT_DEFAULT, 0);
                  }),
                  S_OK)
            << c.name;
        // The trace is opened after the draw assertion, so a failing draw is labelled by the
        // streamed case name instead.
        const PfxRef::Sampler sampler = PfxRef::Sampler::FromMode(c.mode);
        SCOPED_TRACE(c.name);
        // DrawQuad evaluates the lambda at each pixel centre over UV 0 to 1. With ENC_RGB and a
        // default curve, the expected value is the plain weighted sum.
        ExpectMatches(dst, PfxRef::DrawQuad(32, 32, {0, 0, 32, 32}, {0, 0, 1, 1}, [&](float u, float v) {
                          return WeightedSum(src, sampler, u, v, 8, offsets, weights, PfxRef::ENC_RGB, PfxRef::Curve());
                      }));
    }
}

// Runs a 4-tap box average through formats 1 to 15. For each format it checks the chosen
// technique, the pixels against encode(weighted sum of decoded taps), and, for encoding outputs, a
// round trip back to HDR.
TEST_F(PfxTexturePass, MadT1InEveryEncodingPair)
{
    Util();
    const PfxRef::Curve curve; // the defaults the utility uploads: M 64, U 1
    const PfxRef::Sampler point{PfxRef::FILTER_POINT, PfxRef::ADDRESS_CLAMP, PfxRef::Color()};
    VECTORT4<float> offsets[4], weights[4];
    // Offsets of 0 or 1/32 in each axis give a 2 x 2 block of neighbouring texels in the 32-texel
    // source. Each weight is 0.25, so the result is their mean.
    for (int j = 0; j < 4; ++j) {
        offsets[j] = VECTORT4<float>(float(j % 2) / 32.0f, float(j / 2) / 32.0f, 0.0f, 0.0f);
        weights[j] = VECTORT4<float>(0.25f);
    }
    // Each format number maps through FormatEncodings to a decode for the source and an encode for
    // the output.
    for (int format = 1; format <= 15; ++format) {
        SCOPED_TRACE("format " + std::to_string(format));
        PfxRef::Encoding decode, encode;
        PfxRef::FormatEncodings(format, &decode, &encode);
        // Decoding pairs read an encoded 8-bit image and write float16; encoding pairs read an HDR float16
        // image and write 8 bits.
        PfxRef::Image hdr = PfxRef::Image::HdrRamp(32, 32, 12.0f);
        PfxRef::Image src = hdr;
        EGPU_FORMAT srcFormat = GPUFMT_A16B16G16R16F, dstFormat = GPUFMT_A8R8G8B8;
        // When the decode is not ENC_RGB, the ramp is encoded on the CPU into an 8-bit source and
        // the result is written as float16. Otherwise the raw HDR ramp is read from float16 and
        // encoded into 8 bits.
        if (decode != PfxRef::ENC_RGB) {
            for (PfxRef::Color& c : src.pixels) c = PfxRef::Encode(decode, c, curve);
            srcFormat = GPUFMT_A8R8G8B8;
            dstFormat = GPUFMT_A16B16G16R16F;
        }
        CRenderTexture* source = Source(src, srcFormat);
        CRenderTexture* dst = MakeTexture(32, 32, dstFormat);
        // The reference below samples with point filtering and clamp addressing, so the taps on
        // the device have to land on the same texels.
        source->GetGPUTexture()->SetSamplerStateMode(static_cast<EGPU_SAMPLERSTATEMODE>(5));
        ASSERT_EQ(InScene([&] {
                      Bind(dst);
                      return m_util->DrawRectGPU_MadT1_Sn(0, 0, 32, 32, 0, 0, 1, 1, 4, offsets, weights,
                                                          source->GetGPUTexture(), format, 0);
                  }),
                  S_OK);
        // Rows of tech_MadT1_Sn are indexed by sample count minus one, so 4 taps select row 3; the
        // column is the format number itself.
        EXPECT_EQ(CurrentTechnique(), m_util->RefShaderSet().hfx.tech_MadT1_Sn[3][format]);
        ExpectMatches(dst, PfxRef::DrawQuad(32, 32, {0, 0, 32, 32}, {0, 0, 1, 1}, [&](float u, float v) {
                          return PfxRef::Encode(
                              encode, WeightedSum(src, point, u, v, 4, offsets, weights, decode, curve), curve);
                      }));
        // An HDR value survives encoding and decoding (through the 8-bit storage) within a few per cent.
        if (encode != PfxRef::ENC_RGB) {
            // This reads back pixel (28, 20) and decodes it again. It is compared with the
            // weighted sum of the raw HDR ramp at that pixel's centre, (28.5 / 32, 20.5 / 32).
            const PfxRef::Color back = PfxRef::Decode(encode, ReadBack(dst).at(28, 20), curve);
            const PfxRef::Color original =
                WeightedSum(hdr, point, 28.5f / 32, 20.5f / 32, 4, offsets, weights, PfxRef::ENC_RGB, curve);
            // The tolerance is 6% of the original red plus 0.02; for an original red of 5.0, that
            // allows 0.32.
            EXPECT_NEAR(back.r, original.r, 0.06f * original.r + 0.02f);
        }
    }
}

// Three 16 x 16 textures are sampled at the same UV, each weighted per channel and summed, then
// encoded, for format 0 and formats 16 to 20. All three sources are stored as A8R8G8B8 whatever
// the format.
TEST_F(PfxTexturePass, MadTnSumsTexturesInTheSameEncodingPairs)
{
    Util();
    const PfxRef::Curve curve;
    const PfxRef::Sampler point{PfxRef::FILTER_POINT, PfxRef::ADDRESS_CLAMP, PfxRef::Color()};
    for (int format : {0, 16, 17, 18, 19, 20}) {
        SCOPED_TRACE("format " + std::to_string(format));
        PfxRef::Encoding decode, encode;
        PfxRef::FormatEncodings(format, &decode, &encode);
        PfxRef::Image images[3] = {PfxRef::Image::HdrRamp(16, 16, 6.0f), PfxRef::Image::Gradient(16, 16),
                                   PfxRef::Image::HdrRamp(16, 16, 2.0f)};
        IGPUTexture* textures[3];
        // The per-channel weights differ between textures and channels. The second texture's
        // (0.25, 0.5, 0.75, 1) catches swapped channels.
        VECTORT4<float> weights[3] = {VECTORT4<float>(0.5f), VECTORT4<float>(0.25f, 0.5f, 0.75f, 1.0f),
                                      VECTORT4<float>(0.3f)};
        for (int i = 0; i < 3; ++i) {
            // For format 0 the images are first quantized to 8-bit UNORM on the CPU, so the
            // reference sums the values the 8-bit textures actually hold.
            if (format == 0) PfxRef::Quantize(images[i], PfxRef::TARGET_UNORM8);
            // Each image is encoded with this format's decode before upload, so the shader's
            // decode should recover the quantized ramp.
            for (PfxRef::Color& c : images[i].pixels) c = PfxRef::Encode(decode, c, curve);
            CRenderTexture* t = Source(images[i], GPUFMT_A8R8G8B8);
            t->GetGPUTexture()->SetSamplerStateMode(static_cast<EGPU_SAMPLERSTATEMODE>(5));
            textures[i] = t->GetGPUTexture();
        }
        CRenderTexture* dst = MakeTexture(16, 16, GPUFMT_A8R8G8B8);
        ASSERT_EQ(InScene([&] {
                      // Bind is given the texture count 3 along with the target.
                      Bind(dst, 3);
                      return m_util->DrawRectGPU_MadTn(0, 0, 16, 16, 0, 0, 1, 1, 3, textures, weights, format, 0);
                  }),
                  S_OK);
        // The reference decodes each point-sampled texel, weights it, sums the three, and encodes
        // the sum with this format's encode.
        ExpectMatches(dst, PfxRef::DrawQuad(16, 16, {0, 0, 16, 16}, {0, 0, 1, 1}, [&](float u, float v) {
                          PfxRef::Color sum;
                          for (int i = 0; i < 3; ++i)
                              sum = sum +
                                  PfxRef::Decode(decode, PfxRef::Sample(images[i], point, u, v), curve) *
                                      PfxRef::Color(weights[i].x, weights[i].y, weights[i].z, weights[i].w);
                          return PfxRef::Encode(encode, sum, curve);
                      }));
    }
}

// The simulated-vignette twin of the vignetted offset pass: no table of the shader set looks it up, so it is
// drawn here by name, plain and decoding each HDR encoding: the weighted texel times the lens vignette (natural
// cosine falloff and mechanical falloff over the vignette rectangle), plus the offset, clamped, in all four
// channels.
TEST_F(PfxTexturePass, OffsetVignetteSimulateTwinDecodesEachEncoding)
{
    Util();
    const PfxRef::Curve curve;
    const PfxRef::Sampler point{PfxRef::FILTER_POINT, PfxRef::ADDRESS_CLAMP, PfxRef::Color()};
    const VECTORT4<float> weight(0.5f, 0.75f, 1.0f, 0.6f);
    // The three vectors are the added offset, the per-channel lower clamp and the per-channel
    // upper clamp, in that order, as the reference below applies them. The upper clamp caps alpha
    // at 0.5 and the colour channels at 3.
    const VECTORT4<float> offsetClamp[3] = {VECTORT4<float>(0.05f, -0.1f, 0.02f, 0.1f), VECTORT4<float>(0.0f),
                                            VECTORT4<float>(3.0f, 3.0f, 3.0f, 0.5f)};
    // Cosine to the fourth, a half field of view whose tangent is 0.7 at the rectangle's edge, and a mechanical
    // falloff from radius 0.3 to 0.9 (start 0.6, range 0.3).
    const float power = 4.0f, start = 0.6f, range = 0.3f, tangent = 0.7f;
    // The first coordinate set maps the quad onto the whole source. The second spans -1 to 1 in
    // both axes, which the reference recreates as -1 + 2u and -1 + 2v.
    const float texRect[4] = {0.0f, 0.0f, 1.0f, 1.0f}, vignetteRect[4] = {-1.0f, -1.0f, 1.0f, 1.0f};
    IGPUEffect* effect = m_util->GetEffect();
    const TEXSHADERHANDLES& hfx = m_util->RefShaderSet().hfx;
    // The output is always float16 and the reference never encodes. These formats are therefore
    // exercised only for how they decode the source.
    for (int format : {0, 1, 4, 7, 10, 13}) {
        const std::string name =
            std::string("tech_MadOffsetVignetteSimulateT1") + TEXSHADERSET::GetSuffix_FXFMT(format);
        SCOPED_TRACE(name);
        PfxRef::Encoding decode, encode;
        PfxRef::FormatEncodings(format, &decode, &encode);
        PfxRef::Image src = PfxRef::Image::HdrRamp(32, 32, 6.0f);
        EGPU_FORMAT srcFormat = GPUFMT_A16B16G16R16F;
        if (decode != PfxRef::ENC_RGB) {
            for (PfxRef::Color& c : src.pixels) c = PfxRef::Encode(decode, c, curve);
            srcFormat = GPUFMT_A8R8G8B8;
        }
        CRenderTexture* source = Source(src, srcFormat);
        source->GetGPUTexture()->SetSamplerStateMode(static_cast<EGPU_SAMPLERSTATEMODE>(5));
        CRenderTexture* dst = MakeTexture(32, 32, GPUFMT_A16B16G16R16F);
        const FXHANDLE tech = effect->GetTechniqueByName(name.c_str());
        // A zero handle means the effect has no technique by that name, and the case stops before
        // anything is drawn.
        ASSERT_NE(tech, 0u);
        ASSERT_EQ(InScene([&] {
                      Bind(dst);
                      // All inputs are set inside the scene, and the technique is set last.
                      // DrawScreenQuadT2 then supplies the texture rectangle and the vignette
                      // rectangle as two coordinate sets.
                      m_util->SetVignetteSimulateParameters(power, start, range, tangent);
                      effect->SetVectorArray(hfx.afRGBA_Modulate, &weight, 1);
                      effect->SetVectorArray(hfx.afRGBA_Offset, offsetClamp, 3);
                      effect->SetTexture(hfx.tex2D_Texture0, source->GetGPUTexture());
                      effect->SetTechnique(tech);
                      return m_util->DrawScreenQuadT2(0, 0, 32, 32, texRect, vignetteRect, 0);
                  }),
                  S_OK);
        ExpectMatches(dst, PfxRef::DrawQuad(32, 32, {0, 0, 32, 32}, {0, 0, 1, 1}, [&](float u, float v) {
                          // The pixel's UV is mapped into the vignette rectangle; for example, u =
                          // 0.5 gives 0, the centre, and u = 0 gives -1, the edge.
                          const float f = PfxRef::VignetteFactor(false, true, power, start, range, tangent,
                                                                 -1.0f + 2.0f * u, -1.0f + 2.0f * v);
                          PfxRef::Color c =
                              PfxRef::Decode(decode, PfxRef::Sample(src, point, u, v), curve) * C(weight) * f +
                              C(offsetClamp[0]);
                          // Each channel is clamped between offsetClamp[1] and offsetClamp[2].
                          // With upper (3, 3, 3, 0.5), an alpha of 0.8 becomes 0.5.
                          for (int k = 0; k < 4; ++k)
                              c[k] = std::min(std::max(c[k], offsetClamp[1][k]), offsetClamp[2][k]);
                          return c;
                      }));
    }
}

// 8 samples in a converting format: the 9-sample technique with a zero ninth weight on shader model 3, the
// 7-sample technique (the eighth sample not drawn) on shader model 2.
void PfxTexturePass::Search(bool sm3)
{
    {
        // For shader model 2, the device is rebuilt through the seam, with pixel and vertex shader
        // versions capped at 2.0. This happens before Util(), so the utility's technique search
        // sees the lowered caps.
        if (!sm3) {
            m_seam.reset(new VeskTest::D3D9Seam(D3DDevice()));
            m_seam->editCaps = [](D3DCAPS9& caps) {
                caps.PixelShaderVersion = D3DPS_VERSION(2, 0);
                caps.VertexShaderVersion = D3DVS_VERSION(2, 0);
            };
            m_gpu = CreateDevice(m_seam->device());
        }
        Util();
        const PfxRef::Curve curve;
        PfxRef::Image src = PfxRef::Image::HdrRamp(64, 64, 4.0f);
        // The source is encoded with REINHARDRGB to match the read side of FXFMT_REINHARDRGB_RGB,
        // and the output is float16.
        for (PfxRef::Color& c : src.pixels) c = PfxRef::Encode(PfxRef::ENC_REINHARDRGB, c, curve);
        CRenderTexture* source = Source(src, GPUFMT_A8R8G8B8);
        CRenderTexture* dst = MakeTexture(32, 32, GPUFMT_A16B16G16R16F);
        VECTORT4<float> offsets[8], weights[8];
        Pattern8(offsets, weights);
        Capture::clear();
        ASSERT_EQ(InScene([&] {
                      Bind(dst);
                      return m_util->DrawRectGPU_MadT1_Sn(0, 0, 32, 32, 0, 0, 1, 1, 8, offsets, weights,
                                                          source->GetGPUTexture(), FXFMT_REINHARDRGB_RGB, 0);
                  }),
                  S_OK);
        const TEXSHADERHANDLES& hfx = m_util->RefShaderSet().hfx;
        // Rows are sample count minus one, so [8] is the 9-sample technique and [6] the 7-sample
        // one. Column 1 is where this format's techniques are expected.
        EXPECT_EQ(CurrentTechnique(), sm3 ? hfx.tech_MadT1_Sn[8][1] : hfx.tech_MadT1_Sn[6][1]);
        VECTORT4<float> uploaded[9];
        // Only as many modulate weights are read back as the chosen technique uses: 9 on shader
        // model 3 and 7 on shader model 2.
        ASSERT_EQ(m_util->GetEffect()->GetVectorArray(hfx.afRGBA_Modulate, uploaded, sm3 ? 9 : 7), S_OK);
        if (sm3) {
            EXPECT_EQ(uploaded[8], VECTORT4<float>(0.0f)); // the ninth sample weighs nothing
        }
        // The reference sums the first 7 weights unchanged on shader model 2 and all 8 on shader
        // model 3. No rescaling of the kept weights is expected on this path.
        const int drawn = sm3 ? 8 : 7;
        const PfxRef::Sampler sampler{PfxRef::FILTER_LINEAR, PfxRef::ADDRESS_BORDER, PfxRef::Color()};
        const PfxRef::Image expected = PfxRef::DrawQuad(32, 32, {0, 0, 32, 32}, {0, 0, 1, 1}, [&](float u, float v) {
            return WeightedSum(src, sampler, u, v, drawn, offsets, weights, PfxRef::ENC_REINHARDRGB, curve);
        });
        // Bilinear filtering of 8-bit texels before the decode: a looser bound than the float16 storage.
        const PfxRef::Image actual = ReadBack(dst);
        // The error is relative for expected values above 1 and absolute below 1. For example, an
        // expected 3.0 read as 3.05 gives 0.0167, which passes the 0.02 bound.
        double worst = 0;
        for (size_t i = 0; i < actual.pixels.size(); ++i)
            for (int k = 0; k < 4; ++k)
                worst = std::max(worst,
                                 double(std::fabs(actual.pixels[i][k] - expected.pixels[i][k]) /
                                        std::max(1.0f, std::fabs(expected.pixels[i][k]))));
        EXPECT_LT(worst, 0.02);
    }
}

TEST_F(PfxTexturePass, TechniqueSearchPadsUpOnShaderModel3)
{
    Search(true);
}

TEST_F(PfxTexturePass, TechniqueSearchCutsDownOnShaderModel2)
{
    Search(false);
}

// Out-of-range counts and formats come back as errors without drawing. The null offset, weight and
// texture pointers show that these checks happen before any of them is read.
TEST_F(PfxTexturePass, CountsOutsideTheFamilyAreRefusedWithoutDrawing)
{
    Util();
    CRenderTexture* dst = MakeTexture(8, 8, GPUFMT_A8R8G8B8);
    // The target is bound directly, outside a scene, because none of these calls is expected to
    // draw.
    ASSERT_EQ(CRenderTexture::SetRenderTexture(dst), S_OK);
    Capture::clear();
    EXPECT_EQ(m_util->DrawRectGPU_MadT1_Sn(0, 0, 8, 8, 0, 0, 1, 1, 0, nullptr,
                                           static_cast<const VECTORT4<float>*>(nullptr), nullptr, 0, 0),
              E_NOTIMPL);
    // A count of zero is refused with E_NOTIMPL and raises no assertion.
    EXPECT_TRUE(Capture::asserts().empty());
    EXPECT_EQ(m_util->DrawRectGPU_MadT1_Sn(0, 0, 8, 8, 0, 0, 1, 1, 29, nullptr,
                                           static_cast<const VECTORT4<float>*>(nullptr), nullptr, 0, 0),
              E_NOTIMPL);
    // 29 passes the lower bound, so the captured assertion shows that 29 is above maxSamples. It
    // is refused with the same E_NOTIMPL.
    EXPECT_EQ(AssertConditions(), std::vector<std::wstring>{L"nSamples >= 0 && nSamples <= maxSamples"});
    // A valid count of 4 with format 21 is rejected as an invalid argument, not as unimplemented.
    EXPECT_EQ(m_util->DrawRectGPU_MadT1_Sn(0, 0, 8, 8, 0, 0, 1, 1, 4, nullptr,
                                           static_cast<const VECTORT4<float>*>(nullptr), nullptr, 21, 0),
              E_INVALIDARG);
    // Seventeen textures for MadTn are refused with E_NOTIMPL.
    EXPECT_EQ(m_util->DrawRectGPU_MadTn(0, 0, 8, 8, 0, 0, 1, 1, 17, nullptr, nullptr, 0, 0), E_NOTIMPL);
    // No vignette technique for this format: refused without the spurious assertion.
    const VECTORT4<float> one(1.0f);
    const float rect[4] = {-1, -1, 1, 1};
    Capture::clear();
    EXPECT_EQ(m_util->DrawRectGPU_MadOffsetVignetteTn(0, 0, 8, 8, 0, 0, 1, 1, &one, &one, nullptr, rect, nullptr,
                                                      FXFMT_REINHARDRGB_RGBFAST, 0),
              E_NOTIMPL);
    EXPECT_TRUE(Capture::asserts().empty());
}

// Resamples a 64 x 64 gradient to 32, 16 and 64. Each case checks the tap plan through the chosen
// technique, then the pixels against a reference that matches that plan.
TEST_F(PfxTexturePass, ResampleTapPlansAndPixels)
{
    Util();
    PfxRef::Image src = PfxRef::Image::Gradient(64, 64);
    CRenderTexture* source = Source(src, GPUFMT_A8R8G8B8);
    const TEXSHADERHANDLES& hfx = m_util->RefShaderSet().hfx;
    const VECTORT4<float> white(1.0f), none(0.0f);
    struct Case {
        uint32_t size;
        int techniqueSamples;
    };
    // One tap when halving or copying, four taps when quartering.
    for (const Case& c : {Case{32, 1}, Case{16, 4}, Case{64, 1}}) {
        SCOPED_TRACE("to " + std::to_string(c.size));
        CRenderTexture* dst = MakeTexture(c.size, c.size, GPUFMT_A8R8G8B8);
        ASSERT_EQ(InScene([&] {
                      return m_util->Resample(source, dst, FXFMT_DEFAULT, white, 0, true, false, 0, 0, 1, 0, 1.0f, none,
                                              nullptr);
                  }),
                  S_OK);
        // The row is the number of taps minus one, and column 0 is FXFMT_DEFAULT.
        EXPECT_EQ(CurrentTechnique(), hfx.tech_MadT1_Sn[c.techniqueSamples - 1][0]);
        const float n = float(c.size);
        // Halving: one bilinear tap on the 2 x 2 footprint; quartering: 2 x 2 bilinear taps; a copy: point.
        const PfxRef::Sampler sampler{c.size == 64 ? PfxRef::FILTER_POINT : PfxRef::FILTER_LINEAR,
                                      PfxRef::ADDRESS_BORDER, PfxRef::Color()};
        // When quartering, the taps sit one source texel either side of the pixel centre. For
        // target pixel 0 the centre is u = 2 / 64, so the taps fall at 1 / 64 and 3 / 64, the
        // midpoints between texels 0 and 1 and between 2 and 3. Each bilinear tap averages one
        // pair, and the four taps together cover a 4 x 4 footprint.
        ExpectMatches(
            dst, PfxRef::DrawQuad(int(c.size), int(c.size), {0, 0, n, n}, {0, 0, 1, 1}, [&](float u, float v) {
                if (c.techniqueSamples == 1) return PfxRef::Sample(src, sampler, u, v);
                PfxRef::Color sum;
                for (int j = 0; j < 4; ++j)
                    sum = sum +
                        PfxRef::Sample(src, sampler, u + ((j % 2) * 2 - 1) / 64.0f, v + ((j / 2) * 2 - 1) / 64.0f) *
                            0.25f;
                return sum;
            }));
        // Even after the point-sampled copy, the source texture still reports linear filtering
        // once Resample returns.
        EXPECT_EQ(source->GetGPUTexture()->GetSamplerFilterMode(), EGPUSSF_FILTER_LINEAR);
    }
}

TEST_F(PfxTexturePass, ResampleOfAnUnfilterableSourceAndOnShaderModel2)
{
    m_seam.reset(new VeskTest::D3D9Seam(D3DDevice()));
    // Any filter query for A16B16G16R16F is answered as not available, so float16 sources count as
    // unfilterable. Every other format and usage is reported as supported.
    m_seam->checkFormat = [](DWORD usage, D3DRESOURCETYPE, D3DFORMAT format) {
        return (usage & D3DUSAGE_QUERY_FILTER) && format == D3DFMT_A16B16G16R16F ? D3DERR_NOTAVAILABLE : S_OK;
    };
    m_seam->editCaps = [](D3DCAPS9& caps) {
        caps.PixelShaderVersion = D3DPS_VERSION(2, 0);
        caps.VertexShaderVersion = D3DVS_VERSION(2, 0);
    };
    // The seam device carries both the format override and the shader-model-2 caps, and it
    // replaces m_gpu before Util().
    m_gpu = CreateDevice(m_seam->device());
    Util();
    const TEXSHADERHANDLES& hfx = m_util->RefShaderSet().hfx;
    PfxRef::Image src = PfxRef::Image::HdrRamp(64, 64, 3.0f);
    CRenderTexture* source = Source(src, GPUFMT_A16B16G16R16F);
    EXPECT_FALSE(source->IsFilterable());
    const VECTORT4<float> white(1.0f), none(0.0f);
    // Quartering an unfilterable source: 4 x 4 point taps; 16 samples exist on shader model 2.
    CRenderTexture* dst = MakeTexture(16, 16, GPUFMT_A16B16G16R16F);
    ASSERT_EQ(InScene([&] {
                  return m_util->Resample(source, dst, FXFMT_DEFAULT, white, 0, true, false, 0, 0, 1, 0, 1.0f, none,
                                          nullptr);
              }),
              S_OK);
    // Row 15 is the 16-tap technique, and column 0 is FXFMT_DEFAULT.
    EXPECT_EQ(CurrentTechnique(), hfx.tech_MadT1_Sn[15][0]);
    const PfxRef::Sampler point{PfxRef::FILTER_POINT, PfxRef::ADDRESS_BORDER, PfxRef::Color()};
    // A box of 4 x 4 point taps at -1.5 to 1.5 texels, each weighted 1/16. For target pixel 0
    // (centre 2 / 64), the taps fall at 0.5 / 64 to 3.5 / 64, the centres of texels 0 to 3.
    ExpectMatches(dst, PfxRef::DrawQuad(16, 16, {0, 0, 16, 16}, {0, 0, 1, 1}, [&](float u, float v) {
                      PfxRef::Color sum;
                      for (int j = 0; j < 16; ++j)
                          sum = sum +
                              PfxRef::Sample(src, point, u + ((j % 4) - 1.5f) / 64.0f, v + ((j / 4) - 1.5f) / 64.0f) *
                                  (1.0f / 16);
                      return sum;
                  }));

    // A 2 x 4 pattern (8 taps) re-encoded REINHARDRGB_RGB: 7 taps, each kept weight times 8 / 7.
    CRenderTexture* wide = MakeTexture(16, 32, GPUFMT_A16B16G16R16F);
    ASSERT_EQ(InScene([&] {
                  return m_util->Resample(source, wide, FXFMT_REINHARDRGB_RGB, white, 0, true, false, 0, 0, 1, 0, 1.0f,
                                          none, nullptr);
              }),
              S_OK);
    // Row 6 is the 7-tap technique; column 1 holds the re-encoding form for FXFMT_REINHARDRGB_RGB.
    EXPECT_EQ(CurrentTechnique(), hfx.tech_MadT1_Sn[6][1]);
    VECTORT4<float> uploaded[7];
    ASSERT_EQ(m_util->GetEffect()->GetVectorArray(hfx.afRGBA_Modulate, uploaded, 7), S_OK);
    // Each kept weight is 1/8 times 8/7, which is 1/7, about 0.142857. The seven weights therefore
    // still sum to 1.
    for (const VECTORT4<float>& w : uploaded) EXPECT_NEAR(w.x, (1.0f / 8) * 8 / 7, 1e-6f);
}

// Halving a gradient with four linear taps, plus a point-sampled centre texture weighted by both
// the modulate colour and a separate centre weight.
TEST_F(PfxTexturePass, ResampleWithAnAdditiveCentreTexture)
{
    Util();
    PfxRef::Image src = PfxRef::Image::Gradient(64, 64);
    PfxRef::Image centre = PfxRef::Image::Checkerboard(32, 32, 4, PfxRef::Color(0.2f, 0.1f, 0.0f, 0.5f),
                                                       PfxRef::Color(0.0f, 0.3f, 0.4f, 0.25f));
    CRenderTexture* source = Source(src, GPUFMT_A8R8G8B8);
    CRenderTexture* centreTexture = Source(centre, GPUFMT_A8R8G8B8);
    CRenderTexture* dst = MakeTexture(32, 32, GPUFMT_A8R8G8B8);
    const VECTORT4<float> modulate(0.8f, 0.8f, 0.8f, 1.0f), centreWeight(0.5f, 1.0f, 0.25f, 0.5f);
    // 2 x 2 taps at half a source texel around the pixel, plus the centre texture point-sampled.
    ASSERT_EQ(InScene([&] {
                  return m_util->Resample(source, dst, FXFMT_DEFAULT, modulate, 0, true, false, 0, 0, 1, 0.5f, 1.0f,
                                          centreWeight, centreTexture);
              }),
              S_OK);
    // Row 4 is five samples, the four taps plus the centre texture, following the count-minus-one
    // rows. Column 0 is FXFMT_DEFAULT.
    EXPECT_EQ(CurrentTechnique(), m_util->RefShaderSet().hfx.tech_MadT2_Sn[4][0]);
    const PfxRef::Sampler linear{PfxRef::FILTER_LINEAR, PfxRef::ADDRESS_BORDER, PfxRef::Color()};
    const PfxRef::Sampler point{PfxRef::FILTER_POINT, PfxRef::ADDRESS_BORDER, PfxRef::Color()};
    ExpectMatches(dst, PfxRef::DrawQuad(32, 32, {0, 0, 32, 32}, {0, 0, 1, 1}, [&](float u, float v) {
                      // The centre texture is point-sampled at the pixel's own UV and scaled by
                      // both modulate and centreWeight. With modulate alpha 1 and centre-weight
                      // alpha 0.5, its alpha is halved.
                      PfxRef::Color sum = PfxRef::Sample(centre, point, u, v) * C(modulate) * C(centreWeight);
                      for (int j = 0; j < 4; ++j)
                          sum = sum +
                              PfxRef::Sample(src, linear, u + ((j % 2) - 0.5f) / 64.0f, v + ((j / 2) - 0.5f) / 64.0f) *
                                  C(modulate) * 0.25f;
                      return sum;
                  }));
}
