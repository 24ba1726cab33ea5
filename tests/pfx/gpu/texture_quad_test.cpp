// Screen quads (positions with the half-pixel shift, coordinate transforms), offset banks, default states
// read back from the device, the other multiply-add members on the device, depth cast types, camera state,
// trim circle, parameter helpers, and a device loss with everything alive.
#include "TextureTestFixture.h"
#include "gpu/GPUMathMatrix.h"
#include "gpu/GPUMathProjection.h"
#include "gpu/GPUTexture.h"
#include "gpu/gpucamerastate.h"

#include <cmath>
#include <set>

using namespace PPFX;
using PfxTest::Capture;

namespace {

// Fixture with three helpers: one binds a target with point and clamp sampling, one makes a
// float16 texture filled from a reference image, and one compares a target with a reference
// shading function at float16 precision.
class PfxTextureQuad : public PfxTest::TextureTest {
protected:
    // ASSERT_EQ inside a void helper returns only from the helper, so callers inside InScene still
    // go on to the draw after a failed bind.
    void BindTarget(CRenderTexture* dst, int samplers = 1)
    {
        ASSERT_EQ(CRenderTexture::SetRenderTexture(dst), S_OK);
        // Point filtering with clamp addressing for the given number of samplers, matching kPoint
        // in the references.
        ASSERT_EQ(m_util->SetDefaultSamplerStates(samplers, D3DTEXF_POINT, D3DTADDRESS_CLAMP), S_OK);
    }
    CRenderTexture* Filled(const PfxRef::Image& image)
    {
        // Always A16B16G16R16F whatever the image holds, so values above 1 survive the upload.
        CRenderTexture* t = MakeTexture(uint32_t(image.width), uint32_t(image.height), GPUFMT_A16B16G16R16F);
        Upload(t, image);
        t->GetGPUTexture()->SetSamplerStateMode(static_cast<EGPU_SAMPLERSTATEMODE>(5));
        return t;
    }
    // The reference is drawn over the whole target and quantized to float16 before the comparison,
    // so storage rounding is mirrored. On a mismatch, the report from Compare is streamed with the
    // failure.
    void Expect(CRenderTexture* dst, const std::function<PfxRef::Color(float, float)>& shade)
    {
        PfxRef::Image expected =
            PfxRef::DrawQuad(int(dst->GetWidth()), int(dst->GetHeight()),
                             {0, 0, float(dst->GetWidth()), float(dst->GetHeight())}, {0, 0, 1, 1}, shade);
        PfxRef::Quantize(expected, PfxRef::TARGET_FLOAT16);
        std::string report;
        EXPECT_TRUE(PfxRef::Compare(ReadBack(dst), expected, PfxRef::TARGET_FLOAT16, &report)) << report;
    }
};

// Shared reference sampler that mirrors the point and clamp states BindTarget sets.
const PfxRef::Sampler kPoint{PfxRef::FILTER_POINT, PfxRef::ADDRESS_CLAMP, PfxRef::Color()};

} // namespace

// Checks vertex positions and texture coordinates for the four-vertex quad and the single covering
// triangle, then how a texture-coordinate transform reorders them.
TEST_F(PfxTextureQuad, QuadAndCoveringTrianglePositions)
{
    Util();
    CRenderTexture* dst = MakeTexture(64, 32, GPUFMT_A8R8G8B8);
    ASSERT_EQ(CRenderTexture::SetRenderTexture(dst), S_OK);
    const float vw = 64, vh = 32;
    const VECTORT2<float> tmin(0.25f, 0.5f), tmax(0.75f, 1.0f);
    int count = 0;
    VECTORT3<float> pos[4];
    VECTORT2<float> tc[1][4];
    m_util->BuildScreenQuad(0, 0, vw, vh, 1, &tmin, &tmax, FXDRAW_QUAD, &count, pos, tc);
    ASSERT_EQ(count, 4);
    // Positions are shifted by minus one unit over the viewport size. In clip space, a pixel spans
    // 2 / vw, so this is a half-pixel shift; for vw = 64, x = -1.015625.
    EXPECT_FLOAT_EQ(pos[0].x, -1 - 1 / vw);
    EXPECT_FLOAT_EQ(pos[0].y, 1 - 1 / vh);
    EXPECT_FLOAT_EQ(pos[1].y, -1 - 1 / vh);
    EXPECT_FLOAT_EQ(pos[3].x, 1 - 1 / vw);
    // Vertex 0 takes tmin.x and tmax.y, and vertex 3 takes tmax.x and tmin.y, so v runs opposite
    // to clip-space y.
    EXPECT_EQ(tc[0][0].x, 0.25f);
    EXPECT_EQ(tc[0][0].y, 1.0f);
    EXPECT_EQ(tc[0][3].x, 0.75f);
    EXPECT_EQ(tc[0][3].y, 0.5f);
    // A flags value of 0 gives three vertices of one triangle that reaches 3 in x and -3 in y,
    // covering the viewport.
    m_util->BuildScreenQuad(0, 0, vw, vh, 1, &tmin, &tmax, 0, &count, pos, tc);
    ASSERT_EQ(count, 3);
    EXPECT_FLOAT_EQ(pos[2].x, 3 - 1 / vw);
    EXPECT_FLOAT_EQ(pos[1].y, -3 - 1 / vh);
    // The triangle's coordinates are extended linearly beyond the rectangle: 2 * 0.5 - 1.0 = 0 for
    // v, and 2 * 0.75 - 0.25 = 1.25 for u.
    EXPECT_FLOAT_EQ(tc[0][1].y, 2 * 0.5f - 1.0f);
    EXPECT_FLOAT_EQ(tc[0][2].x, 2 * 0.75f - 0.25f);
    // Transforms: the identity changes nothing; a quarter turn maps the unit rectangle's corners onto each other.
    MATRIXT44<float> identity(EPFX_IDENTITY_TAG), turn;
    GPUMath_MatrixRotationZ(&turn, 3.14159265f / 2);
    const VECTORT2<float> umin(0, 0), umax(1, 1);
    m_util->SetTexCoordTransform(0, &identity);
    m_util->BuildScreenQuad(0, 0, vw, vh, 1, &umin, &umax, FXDRAW_QUAD, &count, pos, tc);
    EXPECT_FLOAT_EQ(tc[0][0].x, 0.0f);
    EXPECT_FLOAT_EQ(tc[0][0].y, 1.0f);
    m_util->SetTexCoordTransform(0, &turn);
    m_util->BuildScreenQuad(0, 0, vw, vh, 1, &umin, &umax, FXDRAW_QUAD, &count, pos, tc);
    // Rounding each coordinate and collecting them in a set shows the turn only permuted the four
    // unit corners. Vertex 0's corner is then checked to differ from the untransformed (0, 1),
    // whose key is 1.
    std::set<std::pair<int, int>> corners;
    for (int v = 0; v < 4; ++v) corners.insert({int(std::lround(tc[0][v].x)), int(std::lround(tc[0][v].y))});
    EXPECT_EQ(corners, (std::set<std::pair<int, int>>{{0, 0}, {0, 1}, {1, 0}, {1, 1}}));
    EXPECT_NE(std::lround(tc[0][0].x) * 2 + std::lround(tc[0][0].y), 1); // vertex 0 moved
    m_util->SetTexCoordTransform(0, nullptr);
    Capture::clear();
    // Index 8 trips the range assertion, so MAX_TEXCOORDS is at most 8, yet the call still returns
    // S_OK.
    EXPECT_EQ(m_util->SetTexCoordTransform(8, &identity), S_OK);
    EXPECT_EQ(AssertConditions(), std::vector<std::wstring>{L"texCoordIndex >= 0 && texCoordIndex < MAX_TEXCOORDS"});
}

TEST_F(PfxTextureQuad, OffsetBanks)
{
    CTextureUtil* util = Util();
    const TEXSHADERHANDLES& hfx = util->RefShaderSet().hfx;
    IGPUEffect* effect = util->GetEffect();
    VECTORT4<float> p[12];
    for (int i = 0; i < 12; ++i) p[i] = VECTORT4<float>(float(i), float(2 * i + 1), 0.5f, -1.0f);
    // Twelve offsets starting at 0: the first 8 are stored as given in the V16 bank. The other 4
    // go to the P32 bank relative to p[0]; for example, p[8] - p[0] = (8, 16, 0, 0).
    ASSERT_EQ(util->SetTexCoordOffsets(12, p, 0), S_OK);
    VECTORT4<float> first[8], second[4];
    ASSERT_EQ(effect->GetVectorArray(hfx.afUV_TexCoordOffsetV16, first, 8), S_OK);
    ASSERT_EQ(effect->GetVectorArray(hfx.afUV_TexCoordOffsetP32, second, 4), S_OK);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(first[i], p[i]);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(second[i], p[8 + i] - p[0]);
    // After a 5-offset call with third argument 8, entry 4 holds p[4] and the unused entries 5 to
    // 7 read zero.
    ASSERT_EQ(util->SetTexCoordOffsets(5, p, 8), S_OK);
    ASSERT_EQ(effect->GetVectorArray(hfx.afUV_TexCoordOffsetV16, first, 8), S_OK);
    EXPECT_EQ(first[4], p[4]);
    EXPECT_EQ(first[5], VECTORT4<float>(0.0f));
    EXPECT_EQ(first[7], VECTORT4<float>(0.0f));
    // With null offsets and a count of 10, P32 entry 1 reads zero.
    ASSERT_EQ(util->SetTexCoordOffsets(10, nullptr, 0), S_OK);
    ASSERT_EQ(effect->GetVectorArray(hfx.afUV_TexCoordOffsetP32, second, 2), S_OK);
    EXPECT_EQ(second[1], VECTORT4<float>(0.0f));
}

TEST_F(PfxTextureQuad, DefaultStatesReachTheDevice)
{
    // Non-default states are written to the device first, so the checks below show that
    // SetDefaultSamplerStates overwrote them. For example, culling goes from clockwise to none,
    // depth from on to off, and dither from off to on.
    Util(true);
    IDirect3DDevice9* device = D3DDevice();
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device->SetRenderState(D3DRS_DITHERENABLE, FALSE);
    device->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, 3);
    ASSERT_EQ(m_util->SetDefaultSamplerStates(2, D3DTEXF_LINEAR, D3DTADDRESS_BORDER), S_OK);
    DWORD value = 0;
    const std::pair<D3DRENDERSTATETYPE, DWORD> states[] = {{D3DRS_FOGENABLE, FALSE},
                                                           {D3DRS_CULLMODE, D3DCULL_NONE},
                                                           {D3DRS_FILLMODE, D3DFILL_SOLID},
                                                           {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
                                                           {D3DRS_ALPHABLENDENABLE, FALSE},
                                                           {D3DRS_ALPHATESTENABLE, FALSE},
                                                           {D3DRS_SRGBWRITEENABLE, FALSE},
                                                           {D3DRS_ZENABLE, FALSE},
                                                           {D3DRS_STENCILENABLE, FALSE},
                                                           {D3DRS_DITHERENABLE, TRUE},
                                                           {D3DRS_DEPTHBIAS, 0},
                                                           {D3DRS_SLOPESCALEDEPTHBIAS, 0}};
    for (const auto& s : states) {
        device->GetRenderState(s.first, &value);
        EXPECT_EQ(value, s.second) << s.first;
    }
    // Both requested samplers take the given minification filter and U addressing, with no mip
    // filtering, W clamped, and the maximum mip level back at 0.
    for (DWORD sampler = 0; sampler < 2; ++sampler) {
        device->GetSamplerState(sampler, D3DSAMP_MINFILTER, &value);
        EXPECT_EQ(value, DWORD(D3DTEXF_LINEAR));
        device->GetSamplerState(sampler, D3DSAMP_MIPFILTER, &value);
        EXPECT_EQ(value, DWORD(D3DTEXF_NONE));
        device->GetSamplerState(sampler, D3DSAMP_ADDRESSU, &value);
        EXPECT_EQ(value, DWORD(D3DTADDRESS_BORDER));
        device->GetSamplerState(sampler, D3DSAMP_ADDRESSW, &value);
        EXPECT_EQ(value, DWORD(D3DTADDRESS_CLAMP));
        device->GetSamplerState(sampler, D3DSAMP_MAXMIPLEVEL, &value);
        EXPECT_EQ(value, 0u);
    }
    device->GetTextureStageState(5, D3DTSS_TEXCOORDINDEX, &value);
    EXPECT_EQ(value, 5u);
    // Without border addressing the border request becomes clamp.
    m_seam->editCaps = [](D3DCAPS9& caps) { caps.TextureAddressCaps &= ~D3DPTADDRESSCAPS_BORDER; };
    IGPUDevice* noBorder = CreateDevice(m_seam->device());
    EXPECT_FALSE(noBorder->IsSupported_TextureAddress_Border());
    noBorder->Release();
}

TEST_F(PfxTextureQuad, TheOtherMultiplyAddMembersOnTheDevice)
{
    Util();
    PfxRef::Image images[3] = {PfxRef::Image::HdrRamp(16, 16, 3.0f), PfxRef::Image::Gradient(16, 16),
                               PfxRef::Image::Checkerboard(16, 16, 2, PfxRef::Color(0.2f, 0.9f, 0.5f, 1.0f),
                                                           PfxRef::Color(1.5f, 0.1f, 0.3f, 0.5f))};
    IGPUTexture* textures[3];
    for (int i = 0; i < 3; ++i) {
        // Images are quantized to float16 before upload, so the textures and the references hold
        // identical values.
        PfxRef::Quantize(images[i], PfxRef::TARGET_FLOAT16);
        textures[i] = Filled(images[i])->GetGPUTexture();
    }
    const VECTORT4<float> w[3] = {VECTORT4<float>(0.5f, 0.25f, 1.0f, 1.0f), VECTORT4<float>(0.75f),
                                  VECTORT4<float>(0.3f, 0.6f, 0.2f, 0.4f)};
    auto sample = [&](int i, float u, float v) { return PfxRef::Sample(images[i], kPoint, u, v); };
    // Reference luminance gamma: L is the mean of red, green and blue, clamped to 0 to 65000 and
    // raised to g. Dividing by L plus a small constant gives a scale applied to the colour
    // channels only. For L = 4 and g = 0.5, the scale is 2 / 4, which halves the colour; alpha is
    // kept.
    auto lumGamma = [](PfxRef::Color c, float g) {
        const float L = (c.r + c.g + c.b) / 3.0f;
        const float s = std::pow(std::min(std::max(L, 0.0f), 65000.0f), g) / (L + 2.384185791015625e-07f);
        return PfxRef::Color(c.r * s, c.g * s, c.b * s, c.a);
    };
    CRenderTexture* dst = MakeTexture(16, 16, GPUFMT_A16B16G16R16F);

    SCOPED_TRACE("MadLumGammaTn");
    ASSERT_EQ(InScene([&] {
                  BindTarget(dst, 3);
                  return m_util->DrawRectGPU_MadLumGammaTn(0, 0, 16, 16, 0, 0, 1, 1, 2.0f, 3, textures, w, 0, 0);
              }),
              S_OK);
    // The expected pixel is the per-texture weighted sum passed through lumGamma.
    Expect(dst, [&](float u, float v) {
        PfxRef::Color sum;
        for (int i = 0; i < 3; ++i) sum = sum + sample(i, u, v) * C(w[i]);
        return lumGamma(sum, 0.5f);
    });

    SCOPED_TRACE("MaxColorTn with 3 textures (the 3-texture technique)");
    const VECTORT4<float> colour(1.0f, 0.5f, 2.0f, 1.0f);
    const float fw[3] = {1.0f, 0.5f, 2.0f};
    ASSERT_EQ(InScene([&] {
                  BindTarget(dst, 3);
                  return m_util->DrawRectGPU_MaxColorTn(0, 0, 16, 16, 0, 0, 1, 1, 3, textures, &colour, fw, 0, 0);
              }),
              S_OK);
    // For each colour channel the largest weighted sample of the three textures wins, is
    // multiplied by the colour's matching component, and alpha is expected as 0.
    Expect(dst, [&](float u, float v) {
        PfxRef::Color m = sample(0, u, v) * fw[0];
        for (int i = 1; i < 3; ++i) {
            const PfxRef::Color c = sample(i, u, v) * fw[i];
            for (int k = 0; k < 3; ++k) m[k] = std::max(m[k], c[k]);
        }
        return PfxRef::Color(m.r * colour.x, m.g * colour.y, m.b * colour.z, 0.0f);
    });

    SCOPED_TRACE("MadOffsetTn");
    const VECTORT4<float> offsetClamp[3] = {VECTORT4<float>(0.1f, -0.2f, 0.0f, 0.0f), VECTORT4<float>(0.0f),
                                            VECTORT4<float>(1.0f, 1.0f, 1.0f, 0.6f)};
    ASSERT_EQ(InScene([&] {
                  BindTarget(dst, 2);
                  // Two textures, so the reference below sums only the first two weighted samples
                  // before the offset and clamp.
                  return m_util->DrawRectGPU_MadOffsetTn(0, 0, 16, 16, 0, 0, 1, 1, 2, textures, w, offsetClamp, 0, 0);
              }),
              S_OK);
    Expect(dst, [&](float u, float v) {
        PfxRef::Color c = sample(0, u, v) * C(w[0]) + sample(1, u, v) * C(w[1]) + C(offsetClamp[0]);
        for (int k = 0; k < 4; ++k) c[k] = std::min(std::max(c[k], offsetClamp[1][k]), offsetClamp[2][k]);
        return c;
    });

    SCOPED_TRACE("MadOffsetVignetteTn");
    const float vignette[4] = {-1.0f, -1.0f, 1.0f, 1.0f};
    const VECTORT4<float> offset(0.0f);
    ASSERT_EQ(InScene([&] {
                  BindTarget(dst);
                  return m_util->DrawRectGPU_MadOffsetVignetteTn(0, 0, 16, 16, 0, 0, 1, 1, &w[1], &offset, nullptr,
                                                                 vignette, textures[0], 0, 0);
              }),
              S_OK);
    // The reference vignette is (1 - r^2)^4, with r measured from the rectangle's centre; at dx =
    // 0.5, dy = 0, that gives 0.75^4, about 0.316. The result is clamped to 0 to 64000.
    Expect(dst, [&](float u, float v) {
        const float dx = -1.0f + 2.0f * u, dy = -1.0f + 2.0f * v;
        const float f = std::pow(1.0f - (dx * dx + dy * dy), 4.0f);
        PfxRef::Color c = sample(0, u, v) * C(w[1]) * f;
        for (int k = 0; k < 4; ++k) c[k] = std::min(std::max(c[k], 0.0f), 64000.0f);
        return c;
    });

    SCOPED_TRACE("MadAlphaColorT2 and Alpha");
    const float wo[2] = {0.5f, 0.25f};
    ASSERT_EQ(InScene([&] {
                  BindTarget(dst, 2);
                  return m_util->DrawRectGPU_MadAlphaColorT2_Sn(0, 0, 16, 16, 0, 0, 1, 1, textures[2], textures[1], wo,
                                                                FXSRC_G, 0, 0);
              }),
              S_OK);
    // The colour comes from the second texture; alpha is the first texture's green times wo[0]
    // plus wo[1].
    Expect(dst, [&](float u, float v) {
        PfxRef::Color c = sample(1, u, v);
        c.a = sample(2, u, v).g * wo[0] + wo[1];
        return c;
    });
    ASSERT_EQ(InScene([&] {
                  BindTarget(dst);
                  return m_util->DrawRectGPU_MadAlphaColorT2_Sn(0, 0, 16, 16, 0, 0, 1, 1, textures[0], nullptr, wo,
                                                                FXSRC_R, 0, 0);
              }),
              S_OK);
    // With no colour texture and FXSRC_R, the reference builds the whole Color from the red-based
    // value alone.
    Expect(dst, [&](float u, float v) { return PfxRef::Color(sample(0, u, v).r * wo[0] + wo[1]); });

    SCOPED_TRACE("scalar weights, 21 samples");
    VECTORT4<float> offsets[21];
    float sw[21];
    // A 5-wide grid: j % 5 - 2 and j / 5 - 2 give offsets of -2 to 2 texels of the 16-texel
    // source. The float weights run from 0.01 to 0.21.
    for (int j = 0; j < 21; ++j) {
        offsets[j] = VECTORT4<float>(float(j % 5 - 2) / 16.0f, float(j / 5 - 2) / 16.0f, 0, 0);
        sw[j] = 0.01f * float(j + 1);
    }
    ASSERT_EQ(InScene([&] {
                  BindTarget(dst);
                  return m_util->DrawRectGPU_MadT1_Sn(0, 0, 16, 16, 0, 0, 1, 1, 21, offsets, sw, textures[1], 0, 0);
              }),
              S_OK);
    // Float weights select the scalar-weight family, at row 20 for 21 samples.
    EXPECT_EQ(m_util->GetEffect()->GetCurrentTechnique(), m_util->RefShaderSet().hfx.tech_MadScalarWeightT1_Sn[20][0]);
    Expect(dst, [&](float u, float v) {
        PfxRef::Color sum;
        for (int j = 0; j < 21; ++j) sum = sum + sample(1, u + offsets[j].x, v + offsets[j].y) * sw[j];
        return sum;
    });
}

// Capture is cleared first, so the empty check shows that none of the recognised formats logs
// anything. Only the unrecognised float16 format writes its message.
TEST_F(PfxTextureQuad, DepthCastsCameraStateTrimCircleAndParameters)
{
    Capture::clear();
    EXPECT_EQ(FXDCT_GetDepthCastTypeFromDepthFormat(GPUFMT_A8R8G8B8), FXDCT_ARGB8);
    for (EGPU_FORMAT f : {GPUFMT_D32, GPUFMT_D24S8, GPUFMT_D24X8, GPUFMT_D16, GPUFMT_D24FS8, GPUFMT_R16F, GPUFMT_R32F})
        EXPECT_EQ(FXDCT_GetDepthCastTypeFromDepthFormat(f), FXDCT_RVALUE) << f;
    EXPECT_TRUE(Capture::lines().empty());
    EXPECT_EQ(FXDCT_GetDepthCastTypeFromDepthFormat(GPUFMT_A16B16G16R16F), FXDCT_UNKNOWN);
    EXPECT_NE(Capture::text().find("FXDCT_GetDepthCastTypeFromDepthFormat(): eDepthFormat: 0x71.\n"),
              std::string::npos);

    // Camera state: a camera rotated about y and moved; a projection of the off-centre form.
    MATRIXT44<float> camera, projection;
    const VECTORT3<float> axis(0.0f, 1.0f, 0.0f);
    // The translation is written into row 3, alongside a 0.5-radian rotation about y.
    GPUMath_MatrixRotationAxis(&camera, &axis, 0.5f);
    camera(3, 0) = 1.0f;
    camera(3, 1) = 2.0f;
    camera(3, 2) = -3.0f;
    GPUMath_MatrixPerspectiveOffCenter(&projection, false, true, -0.4f, 0.6f, -0.3f, 0.3f, 1.0f, 100.0f);
    const GPUCAMERASTATE a(camera, projection, false);
    // The projection rebuilt from the state matches the original within 1e-4, and the transform
    // with these flags matches the inverse of the camera matrix within 1e-5.
    const MATRIXT44<float> back = a.GetProjectionMatrix(false, true);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(back.RefFlatElement(i), projection.RefFlatElement(i), 1e-4f) << i;
    MATRIXT44<float> view;
    GPUMath_MatrixInverse(&view, &camera);
    const MATRIXT44<float> transform = a.GetTransformMatrix(true, true, false, false, true);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(transform.RefFlatElement(i), view.RefFlatElement(i), 1e-5f) << i;
    MATRIXT44<float> identity(EPFX_IDENTITY_TAG);
    // With both flags false the camera matrix is the identity; setting the second flag keeps the
    // translation row.
    const MATRIXT44<float> none = a.GetCameraMatrix(false, false);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(none.RefFlatElement(i), identity.RefFlatElement(i));
    const MATRIXT44<float> moved = a.GetCameraMatrix(false, true);
    EXPECT_EQ(moved(3, 2), -3.0f);
    EXPECT_EQ(moved(3, 3), 1.0f);
    // After ClearPosition, the second flag of GetTransformMatrix makes no difference.
    GPUCAMERASTATE cleared = a;
    cleared.ClearPosition();
    const MATRIXT44<float> t1 = cleared.GetTransformMatrix(true, true, true, false, true);
    const MATRIXT44<float> t0 = cleared.GetTransformMatrix(true, false, true, false, true);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(t1.RefFlatElement(i), t0.RefFlatElement(i));
    GPUCAMERASTATE b = a;
    b.m_fFrustumNear = 3.0f;
    b.m_vPosition = VECTORT3<float>(5.0f, 2.0f, -3.0f);
    // Halfway between near 1 and 3 gives 2, and between x of 1 and 5 gives 3.
    const GPUCAMERASTATE mid = Lerp(a, b, 0.5f);
    EXPECT_FLOAT_EQ(mid.m_fFrustumNear, 2.0f);
    EXPECT_FLOAT_EQ(mid.m_vPosition.x, 3.0f);
    const GPUCAMERASTATE end = Lerp(a, b, 1.0f);
    EXPECT_FLOAT_EQ(end.m_fFrustumNear, 3.0f);
    // The rotations are compared by |w| because q and -q give the same rotation.
    EXPECT_NEAR(std::fabs(end.m_qRotation.w), std::fabs(b.m_qRotation.w), 1e-6f);

    // Trim circle on 64 x 64 with inner radius 0.5.
    const float inner = 0.5f;
    const VECTORT2<float> texel(1.0f / 64, 1.0f / 64);
    // The sample point is the texel centre, (x + 0.5) / 64. The fill writes the same value to x
    // and w.
    auto trim = [&](float x, float y) {
        VECTORT4<float> out;
        const VECTORT2<float> tc((x + 0.5f) / 64, (y + 0.5f) / 64);
        GPUTexFill_TrimCircle(&out, &tc, &texel, &inner);
        EXPECT_EQ(out.x, out.w);
        return out.x;
    };
    // Texels 31 and 32 straddle the centre and read 1; the corner texels read 0.
    EXPECT_EQ(trim(31, 31), 1.0f);
    EXPECT_EQ(trim(32, 32), 1.0f);
    EXPECT_EQ(trim(0, 0), 0.0f);
    EXPECT_EQ(trim(63, 63), 0.0f);
    // The texel whose coordinate maps to radius 0.75 on the x axis reads 0.5.
    VECTORT4<float> out;
    const VECTORT2<float> tc(0.5f * 0.75f * 64.0f / 65.0f + 0.5f * 64.0f / 65.0f + 0.5f / 64,
                             0.5f * 64.0f / 65.0f + 0.5f / 64);
    GPUTexFill_TrimCircle(&out, &tc, &texel, &inner);
    EXPECT_NEAR(out.x, 0.5f, 1e-4f);

    // Parameters.
    CTextureUtil* util = Util();
    const TEXSHADERHANDLES& hfx = util->RefShaderSet().hfx;
    VECTORT4<float> value(0.0f);
    ASSERT_EQ(util->SetScaleOffsetParameter(0.5f), S_OK);
    util->GetEffect()->GetValue(hfx.fParam_DepthOfFieldFactorScaleOffset, &value);
    EXPECT_EQ(value, VECTORT4<float>(0.5f, 0.5f, 2.0f, -1.0f));
    // Zero is refused with E_INVALIDARG, and the value uploaded for 0.5 stays in place.
    EXPECT_EQ(util->SetScaleOffsetParameter(0.0f), E_INVALIDARG);
    util->GetEffect()->GetValue(hfx.fParam_DepthOfFieldFactorScaleOffset, &value);
    EXPECT_EQ(value, VECTORT4<float>(0.5f, 0.5f, 2.0f, -1.0f)); // unchanged, no infinity uploaded
    // With start 0.2 and range 0.5, y reads 0.7 (their sum) and w reads 0.4 (their ratio). The
    // power of 4 is uploaded as 2.
    ASSERT_EQ(util->SetVignetteSimulateParameters(4.0f, 0.2f, 0.5f, 1.0f), S_OK);
    util->GetEffect()->GetValue(hfx.fParam_VignetteSimulate, &value);
    EXPECT_NEAR(value.x, -1.0f, 1e-6f);
    EXPECT_NEAR(value.y, 0.7f, 1e-6f);
    EXPECT_NEAR(value.w, 0.4f, 1e-6f);
    float power = 0;
    util->GetEffect()->GetValue(hfx.fParam_VignettePowerOfCosine, &power);
    EXPECT_EQ(power, 2.0f);
    // A negative range is accepted and uploads (0, 1, 0.3, 1); a range of exactly 0 is refused.
    ASSERT_EQ(util->SetVignetteSimulateParameters(4.0f, 0.2f, -1.0f, 0.3f), S_OK);
    util->GetEffect()->GetValue(hfx.fParam_VignetteSimulate, &value);
    EXPECT_EQ(value, VECTORT4<float>(0.0f, 1.0f, 0.3f, 1.0f));
    EXPECT_EQ(util->SetVignetteSimulateParameters(4.0f, 0.2f, 0.0f, 0.3f), E_INVALIDARG);
}

TEST_F(PfxTextureQuad, DeviceLossKeepsTheEffectAndGivesTheSamePixels)
{
    Util();
    PfxRef::Image image = PfxRef::Image::Gradient(32, 32);
    PfxRef::Quantize(image, PfxRef::TARGET_FLOAT16);
    CRenderTexture* src = Filled(image);
    CRenderTexture* dst = MakeTexture(16, 16, GPUFMT_A8R8G8B8);
    CRenderTexture* pooled = nullptr;
    // A pooled texture is also followed through the loss, to show that the pool gives up and
    // restores its device resources with the rest.
    m_util->GetTexturePool()->AllocateTexture(&pooled, 8, 8, GPUFMT_A8R8G8B8, true, 0, 0);
    ASSERT_NE(pooled, nullptr);
    auto draw = [&] {
        return InScene([&] {
            const VECTORT4<float> white(1.0f), none(0.0f);
            return m_util->Resample(src, dst, FXFMT_DEFAULT, white, 0, true, false, 0, 0, 1, 0, 1.0f, none, nullptr);
        });
    };
    ASSERT_EQ(draw(), S_OK);
    const PfxRef::Image before = ReadBack(dst);
    IGPUEffect* effect = m_util->GetEffect();
    // The handles are copied by value so they can be compared byte for byte after the reset.
    const TEXSHADERHANDLES handles = m_util->RefShaderSet().hfx;

    // The loss: everything lets go of its device objects, the device is reset, and all comes back.
    EXPECT_EQ(CSingleTextureUtil::UninitializeDevice(Gpu()), S_OK);
    for (CRenderTexture* t : m_textures) t->UninitializeDevice();
    EXPECT_EQ(CGPUResourceManage::GetNumGPUResourceReferenced(), 0);
    EXPECT_FALSE(pooled->HasDeviceResources());
    EXPECT_EQ(Gpu()->UninitializeDeviceBuffers(), S_OK);
    for (DWORD stage = 0; stage < 16; ++stage) D3DDevice()->SetTexture(stage, nullptr);
    D3DPRESENT_PARAMETERS pp = Gpu()->GetPresentParameters();
    ASSERT_EQ(D3DDevice()->Reset(&pp), D3D_OK);
    ASSERT_EQ(Gpu()->ResetDevice(nullptr), S_OK);
    ASSERT_EQ(CSingleTextureUtil::InitializeDevice(Gpu()), S_OK);
    // After the reset, the effect object and every handle are expected to be the same as before.
    for (CRenderTexture* t : m_textures) ASSERT_EQ(t->InitializeDevice(Gpu()), S_OK);
    EXPECT_EQ(m_util->GetEffect(), effect);
    EXPECT_EQ(std::memcmp(&handles, &m_util->RefShaderSet().hfx, sizeof(handles)), 0);
    EXPECT_TRUE(pooled->HasDeviceResources());
    // The source's contents are not kept through the reset, so the same image is uploaded again
    // before redrawing.
    Upload(src, image);
    ASSERT_EQ(draw(), S_OK);
    std::string report;
    // The redraw has to match the pre-loss pixels at 8-bit precision.
    EXPECT_TRUE(PfxRef::Compare(ReadBack(dst), before, PfxRef::TARGET_UNORM8, &report)) << report;
    m_util->GetTexturePool()->ReleaseTexture(pooled);
}

// Draws only the frame around an inner rectangle with a flat texture, then checks that the inner
// pixels keep the target's creation value of 0 in green.
TEST_F(PfxTextureQuad, ScreenFrameLeavesTheInnerRectangle)
{
    Util();
    PfxRef::Image flat(4, 4, PfxRef::Color(0.25f, 0.5f, 0.75f, 1.0f));
    IGPUTexture* texture = Filled(flat)->GetGPUTexture();
    CRenderTexture* dst = MakeTexture(16, 16, GPUFMT_A16B16G16R16F);
    const TEXSHADERHANDLES& hfx = m_util->RefShaderSet().hfx;
    IGPUEffect* effect = m_util->GetEffect();
    const VECTORT4<float> white(1.0f);
    ASSERT_EQ(InScene([&] {
                  BindTarget(dst);
                  // The technique, offsets, modulate and texture are set by hand, so the frame
                  // draw uses exactly this state.
                  effect->SetTechnique(hfx.tech_MadT1_Sn[0][0]);
                  m_util->SetTexCoordOffsets(1, nullptr, 1);
                  effect->SetVectorArray(hfx.afRGBA_Modulate, &white, 1);
                  effect->SetTexture(hfx.tex2D_Texture0, texture);
                  // The inner rectangle starts at (4, 4) with size 8, so pixels 4 to 11 in each
                  // axis are left undrawn.
                  return m_util->DrawScreenFrameT1(0, 0, 16, 16, 4, 4, 8, 8, 0, 0, 1, 1, 0);
              }),
              S_OK);
    const PfxRef::Image drawn = ReadBack(dst);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const bool inner = x >= 4 && x < 12 && y >= 4 && y < 12;
            EXPECT_EQ(drawn.at(x, y).g, inner ? 0.0f : 0.5f) << x << ", " << y;
        }
    }
}

// Each call has one bad argument and returns E_INVALIDARG, or a zero handle, before drawing; the
// target is checked afterwards to be untouched.
TEST_F(PfxTextureQuad, BadArgumentsDrawNothing)
{
    Util();
    CRenderTexture* dst = MakeTexture(8, 8, GPUFMT_A8R8G8B8);
    ASSERT_EQ(CRenderTexture::SetRenderTexture(dst), S_OK);
    const VECTORT4<float> one(1.0f), none(0.0f);
    const float wo[2] = {1.0f, 0.0f};
    // A null source and a format of 21 are refused.
    EXPECT_EQ(m_util->Resample(nullptr, dst, 0, one, 0, false, false, 0, 0, 1, 0, 1.0f, none, nullptr), E_INVALIDARG);
    EXPECT_EQ(m_util->Resample(dst, dst, 21, one, 0, false, false, 0, 0, 1, 0, 1.0f, none, nullptr), E_INVALIDARG);
    EXPECT_EQ(m_util->DrawRectGPU_MaxColorTn(0, 0, 8, 8, 0, 0, 1, 1, 2, nullptr, nullptr, nullptr, 0, 0), E_INVALIDARG);
    // A channel selector of 4 is refused, and so are null weights.
    EXPECT_EQ(m_util->DrawRectGPU_MadAlphaColorT2_Sn(0, 0, 8, 8, 0, 0, 1, 1, nullptr, nullptr, wo, 4, 0, 0),
              E_INVALIDARG);
    EXPECT_EQ(m_util->DrawRectGPU_MadAlphaColorT2_Sn(0, 0, 8, 8, 0, 0, 1, 1, nullptr, nullptr, nullptr, 0, 0, 0),
              E_INVALIDARG);
    float weights[2] = {1.0f, 1.0f};
    // Scalar weights with null offsets are refused.
    EXPECT_EQ(m_util->DrawRectGPU_MadT1_Sn(0, 0, 8, 8, 0, 0, 1, 1, 2, nullptr, weights, nullptr, 0, 0), E_INVALIDARG);
    // An unsupported texture count of 17 and formats of 21 or -3 all give a zero technique handle.
    EXPECT_EQ(m_util->GetHandle_tech_MadTn_Sn(17, 0), 0u);
    EXPECT_EQ(m_util->GetHandle_tech_MadTn_Sn(1, 21), 0u);
    EXPECT_EQ(m_util->GetHandle_tech_MadT1_Sn(1, -3), 0u);
    // The target stayed as cleared at creation.
    EXPECT_EQ(ReadPixel(dst->GetGPUSurface()->GetD3DSurface(), 3, 3), 0u);
}
