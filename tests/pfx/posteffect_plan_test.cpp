// The pipeline's plan: formats, whether the render scene has a texture of its own, the buffer indices,
// count and records fitted to the device, the work chains and the measurement size. On this machine's
// device (64-bit float render targets that blend after the pixel shader, non-power-of-two textures,
// 4-sample multisampling with one quality level) and, through the Direct3D 9 seam, on devices that answer
// otherwise.
#include "D3D9Seam.h"
#include "PostEffectTestFixture.h"

#include <climits>

using namespace PPFX;
using PfxTest::Capture;

namespace {

class PfxPostEffectPlan : public PfxTest::PostEffectTest {
protected:
    void ExpectRecord(uint32_t i, uint32_t flags, uint32_t width, uint32_t height, EGPU_FORMAT format,
                      EGPU_MULTISAMPLE type, EGPU_FORMAT resolve)
    {
        SCOPED_TRACE(i);
        const RENDERTEXTURE_INITPARAM& r = Buffer(i);
        EXPECT_EQ(r.m_uiFlags, flags);
        EXPECT_EQ(r.m_uiWidth, width);
        EXPECT_EQ(r.m_uiHeight, height);
        EXPECT_EQ(r.m_eFormat, format);
        EXPECT_EQ(r.m_uiNumLevels, 1u);
        EXPECT_EQ(r.m_eMultisampleType, type);
        EXPECT_EQ(r.m_eRenderSurfaceFormat, resolve);
    }
};

const EGPU_FORMAT F16 = GPUFMT_A16B16G16R16F;
const EGPU_FORMAT DEVICE_DEPTH = static_cast<EGPU_FORMAT>(0x7fffffff);

} // namespace

TEST_F(PfxPostEffectPlan, DefaultsOnThisDevice)
{
    std::unique_ptr<CPostEffect> pipeline = Planned(PFX_INITPARAM(), 0, 0, -1);
    EXPECT_EQ(m_plan->m_uiOutputWidth, 64u); // the test device's back buffer
    EXPECT_EQ(m_plan->m_uiEffectWidth, 64u);
    EXPECT_EQ(m_plan->m_uiRenderSceneHeight, 64u);
    EXPECT_EQ(m_plan->m_eEffectBufferFormat, F16);
    EXPECT_FALSE(pipeline->GetRenderSceneAnotherTexture());
    EXPECT_EQ(m_plan->m_nRenderBuffers, 1u);
    EXPECT_EQ(pipeline->GetBufferIndex_RenderScene(), 0u);
    EXPECT_EQ(pipeline->GetBufferIndex_RenderSceneAuxiliary(), 0u);
    EXPECT_EQ(pipeline->GetBufferIndex_RenderSceneHdr(), 0u);
    EXPECT_EQ(pipeline->GetBufferIndex_EffectBufferAuxiliary(), 0u);
    ExpectRecord(0, 0x100, 64, 64, F16, GPUMULTISAMPLE_NONE, GPUFMT_UNKNOWN);
    EXPECT_EQ(pipeline->GetNumResizeWorks(), 0);
    EXPECT_EQ(pipeline->GetNumReducedWorks(), 0);
    EXPECT_EQ(m_plan->m_eRenderBufferDepthStencilFormat, DEVICE_DEPTH);
    EXPECT_EQ(m_plan->m_eDepthStencilFormat, GPUFMT_D24S8); // the device's own
    EXPECT_EQ(m_plan->m_uiRenderBufferArrayFlags, 0u);
    EXPECT_FALSE(m_plan->m_bShareRenderSceneHdrTexture);
    EXPECT_EQ(m_plan->m_uiLuminanceWidth, 8u);
    EXPECT_EQ(m_plan->m_uiLuminanceHeight, 8u);
    EXPECT_EQ(pipeline->GetDefaultTonemapResampleFilter(), PFXRSF_LINEAR); // the output's size
    EXPECT_FALSE(m_plan->m_bTonemapConvolutionTexture);
    EXPECT_FALSE(pipeline->GetRemapHdrAny());
    EXPECT_FALSE(pipeline->GetDepthTextureAvailability()); // no depth textures on Direct3D 9
    EXPECT_TRUE(Capture::asserts().empty());
}

TEST_F(PfxPostEffectPlan, ResampleFilterAndToneMapTextures)
{
    struct Case {
        int32_t filter;
        uint32_t flags;
        int32_t expected;
        bool convolutionTexture;
        bool feedbackTexture;
    };
    const Case cases[] = {
        {PFXRSF_AUTO, 0, PFXRSF_CONVOLUTION, true, false}, // effect buffers smaller than the output
        {PFXRSF_LINEAR, 0, PFXRSF_LINEAR, false, false},
        {PFXRSF_AUTO, PFXINIT_FEEDBACK, PFXRSF_CONVOLUTION, false, true},
        {PFXRSF_AUTO, PFXINIT_FEEDBACK | PFXINIT_FEEDBACK_BLENDING, PFXRSF_CONVOLUTION, false, false},
        {PFXRSF_CONVOLUTION, 0, PFXRSF_CONVOLUTION, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        PFX_INITPARAM param = Sized(32, 32);
        param.m_eTonemapResampleFilter = c.filter;
        std::unique_ptr<CPostEffect> pipeline = Planned(param, c.flags, 0, -1);
        EXPECT_EQ(pipeline->GetDefaultTonemapResampleFilter(), c.expected);
        EXPECT_EQ(pipeline->GetAvailableTonemapConvolutionFilter(), c.expected == PFXRSF_CONVOLUTION);
        EXPECT_EQ(m_plan->m_bTonemapConvolutionTexture, c.convolutionTexture);
        EXPECT_EQ(m_plan->m_bFeedbackTonemapTexture, c.feedbackTexture);
    }
}

// A render scene larger than the effect buffers gets a texture of its own, reduced through resize works
// towards the HDR buffer (the + 1 keeps a ratio of exactly one half above it).
TEST_F(PfxPostEffectPlan, LargerRenderSceneAndResizeWorks)
{
    struct Case {
        uint32_t sceneWidth;
        uint32_t sceneHeight;
        int works;
        uint32_t workSize[2][2];
    };
    const Case cases[] = {
        {512, 288, 0, {}},
        {768, 432, 1, {{384, 216}}},
        {1024, 576, 1, {{512, 288}}},
        {1280, 720, 2, {{640, 360}, {320, 180}}},
        {512, 144, 0, {}}, // wider, same height
        {257, 145, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sceneWidth);
        std::unique_ptr<CPostEffect> pipeline = Planned(Sized(256, 144, c.sceneWidth, c.sceneHeight), 0, 0, -1);
        EXPECT_TRUE(pipeline->GetRenderSceneAnotherTexture());
        EXPECT_FALSE(pipeline->GetNeverUseHdrEffectBuffer());
        EXPECT_EQ(m_plan->m_nRenderBuffers, 2u);
        EXPECT_EQ(pipeline->GetBufferIndex_RenderSceneHdr(), 1u);
        // The render scene takes the effect format; the HDR buffer has no share of the array's depth buffer.
        EXPECT_EQ(m_plan->m_eRenderSceneFormat, F16);
        ExpectRecord(0, 0x100, c.sceneWidth, c.sceneHeight, F16, GPUMULTISAMPLE_NONE, F16);
        ExpectRecord(1, 0x40000, 256, 144, F16, GPUMULTISAMPLE_NONE, GPUFMT_UNKNOWN);
        EXPECT_FALSE(m_plan->m_bShareRenderSceneHdrTexture);
        ASSERT_EQ(pipeline->GetNumResizeWorks(), c.works);
        for (int i = 0; i < c.works; ++i) {
            EXPECT_EQ(m_plan->m_aResizeWork[i].m_uiWidth, c.workSize[i][0]);
            EXPECT_EQ(m_plan->m_aResizeWork[i].m_uiHeight, c.workSize[i][1]);
            EXPECT_EQ(m_plan->m_aResizeWork[i].m_eFormat, F16);
            EXPECT_EQ(m_plan->m_aResizeWork[i].m_uiFlags, 0u);
        }
    }
}

// Without an effect that needs an HDR buffer, a render scene of its own that is not larger than the effect
// buffers is read by the effects directly: no HDR buffer, the HDR index is the render scene's.
TEST_F(PfxPostEffectPlan, EffectsReadTheRenderSceneDirectly)
{
    std::unique_ptr<CPostEffect> pipeline = Planned(Sized(256, 144, 128, 72), 0, 0, -1);
    EXPECT_TRUE(pipeline->GetRenderSceneAnotherTexture());
    EXPECT_TRUE(pipeline->GetNeverUseHdrEffectBuffer());
    EXPECT_EQ(pipeline->GetBufferIndex_RenderSceneHdr(), 0u);
    EXPECT_EQ(m_plan->m_nRenderBuffers, 1u);
    ExpectRecord(0, 0x100, 128, 72, F16, GPUMULTISAMPLE_NONE, F16);
    EXPECT_EQ(pipeline->GetNumResizeWorks(), 0);
    EXPECT_EQ(m_plan->m_uiLuminanceWidth, 16u); // from the render scene, which is the HDR buffer
    EXPECT_EQ(m_plan->m_uiLuminanceHeight, 8u);

    pipeline = Planned(Sized(256, 144), PFXINIT_RENDERSCENEANOTHERTEXTURE, 0, -1);
    EXPECT_TRUE(pipeline->GetNeverUseHdrEffectBuffer());
    EXPECT_EQ(m_plan->m_nRenderBuffers, 1u);

    // An effect that works on the HDR buffer brings it back.
    pipeline = Planned(Sized(256, 144, 128, 72), 0, 0, 0);
    EXPECT_FALSE(pipeline->GetNeverUseHdrEffectBuffer());
    EXPECT_EQ(pipeline->GetBufferIndex_RenderSceneHdr(), 1u);
    EXPECT_EQ(pipeline->GetBufferIndex_EffectBufferAuxiliary(), 2u); // the depth of field's work buffer
    EXPECT_EQ(m_plan->m_nRenderBuffers, 3u);
}

TEST_F(PfxPostEffectPlan, DynamicRangeModes)
{
    // Via buffer: the scene is remapped into an 8-bit texture of its own, the effects keep HDR buffers.
    std::unique_ptr<CPostEffect> pipeline = Planned(Sized(256, 144), PFXDR_LDR_REMAP_VIABUFFER, 0, -1);
    EXPECT_TRUE(pipeline->GetRenderSceneAnotherTexture());
    EXPECT_TRUE(pipeline->GetRemapHdrAny());
    EXPECT_EQ(m_plan->m_eEffectBufferFormat, F16);
    EXPECT_EQ(m_plan->m_nRenderBuffers, 2u);
    ExpectRecord(0, 0x100, 256, 144, GPUFMT_A8R8G8B8, GPUMULTISAMPLE_NONE, GPUFMT_A8R8G8B8);
    ExpectRecord(1, 0x40000, 256, 144, F16, GPUMULTISAMPLE_NONE, GPUFMT_UNKNOWN);
    EXPECT_FALSE(m_plan->m_bShareRenderSceneHdrTexture);

    // Remapped effects (and remapped glare) work on 8-bit buffers; the aperture filter then chooses its own
    // format, since an 8-bit one cannot hold the remapped values.
    for (uint32_t mode : {uint32_t(PFXDR_LDR_REMAP_EFFECTS), uint32_t(PFXDR_LDR_REMAP_GLARE)}) {
        SCOPED_TRACE(mode);
        pipeline = Planned(Sized(256, 144), mode, 0, 0);
        EXPECT_TRUE(pipeline->GetRemapHdrAny());
        EXPECT_FALSE(pipeline->GetRenderSceneAnotherTexture());
        EXPECT_EQ(m_plan->m_eEffectBufferFormat, GPUFMT_A8R8G8B8);
        ExpectRecord(0, 0x100, 256, 144, GPUFMT_A8R8G8B8, GPUMULTISAMPLE_NONE, GPUFMT_UNKNOWN);
        EXPECT_EQ(m_plan->m_depthOfFieldParam.m_eApertureFilterFormat,
                  mode == PFXDR_LDR_REMAP_EFFECTS ? GPUFMT_UNKNOWN : GPUFMT_A8R8G8B8);
    }

    // Given formats: both given and different make the scene separate; one given is the other's too.
    PFX_INITPARAM param = Sized(256, 144);
    param.m_eRenderSceneFormat = GPUFMT_A8R8G8B8;
    pipeline = Planned(param, 0, 0, -1);
    EXPECT_FALSE(pipeline->GetRenderSceneAnotherTexture());
    EXPECT_EQ(m_plan->m_eEffectBufferFormat, GPUFMT_A8R8G8B8);
    param.m_eEffectBufferFormat = GPUFMT_A2R10G10B10;
    pipeline = Planned(param, 0, 0, -1);
    EXPECT_TRUE(pipeline->GetRenderSceneAnotherTexture());
    ExpectRecord(0, 0x100, 256, 144, GPUFMT_A8R8G8B8, GPUMULTISAMPLE_NONE, GPUFMT_A8R8G8B8);
}

TEST_F(PfxPostEffectPlan, BufferIndicesWithAuxiliaryBuffers)
{
    struct Case {
        int auxScene;
        uint32_t flags;
        uint32_t aux;
        uint32_t hdr;
        uint32_t effect;
        uint32_t count;
    };
    const uint32_t separate = PFXINIT_RENDERSCENEANOTHERTEXTURE | PFXINIT_LENSDISTORTION; // one effect buffer
    const Case cases[] = {
        {2, separate, 1, 3, 4, 5},
        {0, separate, 0, 1, 2, 3},
        {3, separate, 1, 4, 5, 6},
        {2, PFXINIT_EFFECTWORKBUFFERS2, 1, 0, 3, 5}, // no separate scene: the HDR buffer is the render scene
        {2, 0, 1, 0, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.auxScene * 1000 + c.flags);
        PFX_INITPARAM param = Sized(64, 32);
        param.m_iMultisampleCount = 4;
        param.m_nAuxiliaryRenderSceneBuffers = c.auxScene;
        std::unique_ptr<CPostEffect> pipeline = Planned(param, c.flags, 0, -1);
        const bool bSeparate = (c.flags & PFXINIT_RENDERSCENEANOTHERTEXTURE) != 0;
        EXPECT_EQ(pipeline->GetBufferIndex_RenderScene(), 0u);
        EXPECT_EQ(pipeline->GetBufferIndex_RenderSceneAuxiliary(), c.aux);
        EXPECT_EQ(pipeline->GetBufferIndex_RenderSceneHdr(), c.hdr);
        EXPECT_EQ(pipeline->GetBufferIndex_EffectBufferAuxiliary(), c.effect);
        ASSERT_EQ(m_plan->m_nRenderBuffers, c.count);
        // The render scene is multisampled (4 samples here), its auxiliaries are copies of it.
        ExpectRecord(0, 0x100, 64, 32, F16, GPUMULTISAMPLE_4_SAMPLES, bSeparate ? F16 : GPUFMT_UNKNOWN);
        for (uint32_t i = 1; i <= uint32_t(c.auxScene); ++i)
            ExpectRecord(i, 0x100, 64, 32, F16, GPUMULTISAMPLE_4_SAMPLES, bSeparate ? F16 : GPUFMT_UNKNOWN);
        if (bSeparate) ExpectRecord(c.hdr, 0x40000, 64, 32, F16, GPUMULTISAMPLE_NONE, GPUFMT_UNKNOWN);
        // Effect buffers: the HDR buffer's record, single-sampled, without a share of the depth buffer.
        for (uint32_t i = c.effect; c.effect != c.hdr && i < c.count; ++i)
            ExpectRecord(i, 0x40000, 64, 32, F16, GPUMULTISAMPLE_NONE, GPUFMT_UNKNOWN);
    }
}

TEST_F(PfxPostEffectPlan, ReducedWorksHalveTheHdrBuffer)
{
    std::unique_ptr<CPostEffect> pipeline = Planned(Sized(1280, 720), PFXINIT_REDUCEDWORKS, 0, -1);
    const uint32_t expected[6][2] = {{640, 360}, {320, 180}, {160, 90}, {80, 45}, {40, 23}, {20, 12}};
    ASSERT_EQ(pipeline->GetNumReducedWorks(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(m_plan->m_aReducedWork[i].m_uiWidth, expected[i][0]);
        EXPECT_EQ(m_plan->m_aReducedWork[i].m_uiHeight, expected[i][1]);
        EXPECT_EQ(m_plan->m_aReducedWork[i].m_eFormat, F16);
    }
    pipeline = Planned(Sized(1280, 720), 0, 0, -1);
    EXPECT_EQ(pipeline->GetNumReducedWorks(), 0);
    pipeline = Planned(Sized(32, 16), PFXINIT_REDUCEDWORKS, 0, -1);
    EXPECT_EQ(pipeline->GetNumReducedWorks(), 0);
    pipeline = Planned(Sized(33, 16), PFXINIT_REDUCEDWORKS, 0, -1);
    EXPECT_EQ(pipeline->GetNumReducedWorks(), 1);
}

TEST_F(PfxPostEffectPlan, LuminanceMeasurementSize)
{
    struct Case {
        uint32_t width, height;
        float aspect;
        uint32_t lumWidth, lumHeight;
    };
    const Case cases[] = {
        {2048, 1152, 0.0f, 128, 72},
        {512, 256, 0.0f, 64, 32},
        {1280, 720, 0.0f, 128, 64},
        {2048, 1152, 2.0f, 128, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        PFX_INITPARAM param = Sized(c.width, c.height);
        param.m_fAspectRatio = c.aspect;
        std::unique_ptr<CPostEffect> pipeline = Planned(param, 0, 0, -1);
        EXPECT_EQ(m_plan->m_uiLuminanceWidth, c.lumWidth);
        EXPECT_EQ(m_plan->m_uiLuminanceHeight, c.lumHeight);
    }
}

// This device offers 4 samples (and non-maskable multisampling) with one quality level each.
TEST_F(PfxPostEffectPlan, MultisamplingFittedToThisDevice)
{
    struct Case {
        int count;
        int quality;
        EGPU_MULTISAMPLE type;
    };
    const Case cases[] = {
        {4, 3, GPUMULTISAMPLE_4_SAMPLES},   {8, 0, GPUMULTISAMPLE_4_SAMPLES},   {-1, -1, GPUMULTISAMPLE_4_SAMPLES},
        {2, 0, GPUMULTISAMPLE_NONMASKABLE}, {0, 5, GPUMULTISAMPLE_NONMASKABLE}, {1, 7, GPUMULTISAMPLE_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        PFX_INITPARAM param = Sized(64, 32);
        param.m_iMultisampleCount = c.count;
        param.m_iMultisampleQuality = c.quality;
        std::unique_ptr<CPostEffect> pipeline = Planned(param, 0, 0, -1);
        EXPECT_EQ(Buffer(0).m_eMultisampleType, c.type);
        EXPECT_EQ(Buffer(0).m_uiMultisampleQuality, 0u);
    }
}

TEST_F(PfxPostEffectPlan, MultisamplingFittedToAnotherDevice)
{
    VeskTest::D3D9Seam seam(D3DDevice());
    bool bDepthMultisampled = true;
    // 2, 4 and 8 samples with three quality levels for colour, four for depth-stencil.
    seam.multiSampleType = [&](D3DFORMAT format, D3DMULTISAMPLE_TYPE type, DWORD* levels) -> HRESULT {
        const bool bDepth = format == D3DFMT_D24S8;
        if ((type != 2 && type != 4 && type != 8) || (bDepth && !bDepthMultisampled)) return D3DERR_NOTAVAILABLE;
        if (levels) *levels = bDepth ? 4 : 3;
        return D3D_OK;
    };
    struct Case {
        int count;
        int quality;
        bool depthMultisampled;
        EGPU_MULTISAMPLE type;
        uint32_t fittedQuality;
    };
    const Case cases[] = {
        {8, 5, true, GPUMULTISAMPLE_8_SAMPLES, 2},  {8, 1, true, GPUMULTISAMPLE_8_SAMPLES, 1},
        {16, 0, true, GPUMULTISAMPLE_8_SAMPLES, 0}, {6, 2, true, GPUMULTISAMPLE_4_SAMPLES, 0},
        {0, 3, true, GPUMULTISAMPLE_NONE, 0},       {8, 5, false, GPUMULTISAMPLE_NONE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count * 100 + c.quality);
        bDepthMultisampled = c.depthMultisampled;
        PFX_INITPARAM param = Sized(64, 32);
        param.m_iMultisampleCount = c.count;
        param.m_iMultisampleQuality = c.quality;
        std::unique_ptr<CPostEffect> pipeline = Prepared(param, 0, 0, -1);
        Bind(*pipeline, seam.device());
        ASSERT_EQ(Plan(*pipeline, 0, -1), S_OK);
        EXPECT_EQ(Buffer(0).m_eMultisampleType, c.type);
        EXPECT_EQ(Buffer(0).m_uiMultisampleQuality, c.fittedQuality);
    }
}

// Devices without 64-bit float render targets, without blending after the pixel shader or without
// non-power-of-two textures.
TEST_F(PfxPostEffectPlan, FormatsOnOtherDevices)
{
    VeskTest::D3D9Seam seam(D3DDevice());
    bool bFloat16 = true, bBlending = true;
    seam.checkFormat = [&](DWORD usage, D3DRESOURCETYPE, D3DFORMAT format) -> HRESULT {
        if (!bFloat16 && format == D3DFMT_A16B16G16R16F) return D3DERR_NOTAVAILABLE;
        if (!bBlending && (usage & D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING)) return D3DERR_NOTAVAILABLE;
        return D3D_OK;
    };
    seam.editCaps = [](D3DCAPS9& caps) {
        caps.TextureCaps |= D3DPTEXTURECAPS_POW2;
        caps.TextureCaps &= ~D3DPTEXTURECAPS_NONPOW2CONDITIONAL;
    };
    struct Case {
        bool float16;
        bool blending;
        uint32_t flags;
        EGPU_FORMAT effect;
        EGPU_FORMAT glare;
    };
    const Case cases[] = {
        {false, true, 0, GPUFMT_A16B16G16R16, GPUFMT_A16B16G16R16},
        // Blending required but offered by no format: the 64-bit float format all the same.
        {true, false, PFXINIT_RENDERSCENEBLENDING, F16, F16},
        {true, true, PFXINIT_RENDERSCENEBLENDING, F16, F16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.float16) * 10 + int(c.blending));
        bFloat16 = c.float16;
        bBlending = c.blending;
        std::unique_ptr<CPostEffect> pipeline = Prepared(Sized(640, 360), c.flags, 0, 0);
        Bind(*pipeline, seam.device());
        ASSERT_FALSE(pipeline->GetGPUDevice()->IsSupported_Texture_NonPow2());
        ASSERT_EQ(Plan(*pipeline, 0, 0), S_OK);
        EXPECT_EQ(m_plan->m_eEffectBufferFormat, c.effect);
        EXPECT_EQ(m_plan->m_eGlareFormat, c.glare);
        EXPECT_EQ(m_plan->m_eApertureFilterFormat, c.effect); // 16-bit integer or float: kept
        // The buffers keep their size; the render textures round it for such a device.
        EXPECT_FALSE(pipeline->GetRenderSceneAnotherTexture());
        ExpectRecord(0, 0x100, 640, 360, c.effect, GPUMULTISAMPLE_NONE, GPUFMT_UNKNOWN);
    }
}

// Depth-based effects (depth of field with a depth-factor texture) blend into the render scene's format, or
// need a device that renders into the texture it samples; otherwise the scene gets a texture of its own
// that no later step merges back.
TEST_F(PfxPostEffectPlan, DepthBasedEffectsAndRenderToSelf)
{
    VeskTest::D3D9Seam seam(D3DDevice());
    bool bBlending = true;
    seam.checkFormat = [&](DWORD usage, D3DRESOURCETYPE, D3DFORMAT) -> HRESULT {
        return !bBlending && (usage & D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING) ? D3DERR_NOTAVAILABLE : D3D_OK;
    };
    struct Case {
        bool blending;
        bool renderToSelf;
        bool separate;
        uint32_t count;
        int effectBuffers;
    };
    const Case cases[] = {
        {true, false, false, 2, 1}, // depth of field's work buffer
        {false, false, true, 3, 1}, // scene, HDR, work buffer
        {false, true, false, 1, 0}, // the depth of field renders into its source
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.blending) * 10 + int(c.renderToSelf));
        bBlending = c.blending;
        std::unique_ptr<CPostEffect> pipeline = Prepared(Sized(256, 144), PFXINIT_DEPTHFACTORSOURCETEXTURE, 0, 0);
        Bind(*pipeline, seam.device());
        pipeline->GetGPUDevice()->m_bSupported_DirectoryRenderToSelfTexture = c.renderToSelf;
        ASSERT_EQ(Plan(*pipeline, 0, 0), S_OK);
        EXPECT_TRUE(pipeline->GetAvailableDepthBaseEffect());
        EXPECT_EQ(pipeline->GetRenderSceneAnotherTexture(), c.separate);
        EXPECT_EQ(m_plan->m_bRenderSceneStaySeparate, c.separate);
        EXPECT_EQ(m_plan->m_nRenderBuffers, c.count);
        EXPECT_EQ(pipeline->GetNumEffectBufferAuxiliary(), c.effectBuffers);
        EXPECT_EQ(pipeline->GetDepthOfFieldRenderToSelf(), c.renderToSelf);
        EXPECT_EQ(m_plan->m_depthOfFieldParam.m_bRenderToSelfTexture, c.renderToSelf);
        // Same format and size, but the scene must stay separate: the two textures never share.
        EXPECT_FALSE(m_plan->m_bShareRenderSceneHdrTexture);
    }
}

TEST_F(PfxPostEffectPlan, DepthTexturesAndDepthStencilFormats)
{
    struct Case {
        bool deviceDepthTexture;
        uint32_t flags;
        bool utilize;
        uint32_t arrayFlags;
    };
    const Case cases[] = {
        {false, PFXINIT_UTILIZEDEPTHTEXTURE, false, 0},
        {true, PFXINIT_UTILIZEDEPTHTEXTURE, true, 0x20000},
        {true, 0, false, 0},
        {false, PFXINIT_SINGLESAMPLEDEPTHBUFFER, false, 0x10000},
        {true, PFXINIT_UTILIZEDEPTHTEXTURE | PFXINIT_SINGLESAMPLEDEPTHBUFFER, true, 0x30000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        std::unique_ptr<CPostEffect> pipeline = Prepared(Sized(64, 32), c.flags, 0, -1);
        Bind(*pipeline);
        pipeline->GetGPUDevice()->m_bSupported_DepthTexture = c.deviceDepthTexture;
        ASSERT_EQ(Plan(*pipeline, 0, -1), S_OK);
        EXPECT_EQ(pipeline->GetDepthTextureAvailability(), c.utilize);
        EXPECT_EQ(m_plan->m_uiRenderBufferArrayFlags, c.arrayFlags);
    }

    // A given depth-stencil format is the array's and is matched with every record.
    PFX_INITPARAM param = Sized(64, 32);
    param.m_eDepthStencilFormat = GPUFMT_D16;
    std::unique_ptr<CPostEffect> pipeline = Planned(param, 0, 0, -1);
    EXPECT_EQ(m_plan->m_eRenderBufferDepthStencilFormat, GPUFMT_D16);
    EXPECT_EQ(m_plan->m_eDepthStencilFormat, GPUFMT_D16);
}

TEST_F(PfxPostEffectPlan, DepthStencilMismatchIsReturned)
{
    VeskTest::D3D9Seam seam(D3DDevice());
    seam.inject("IDirect3D9::CheckDepthStencilMatch", D3DERR_NOTAVAILABLE);
    std::unique_ptr<CPostEffect> pipeline = Prepared(Sized(64, 32), 0, 0, -1);
    Bind(*pipeline, seam.device());
    Capture::clear();
    EXPECT_EQ(Plan(*pipeline, 0, -1), D3DERR_NOTAVAILABLE);
    EXPECT_NE(Capture::text().find("CPostEffect::Initialize(): m_pGPUDevice->CheckD3DDepthStencilMatch("
                                   "GPUFMT_A16B16G16R16F, GPUFMT_D24S8) failed (E:0x8876086a).\n"),
              std::string::npos)
        << Capture::text();
}

// More buffers than the 20-record table holds, and sizes beyond the device's textures, are refused before
// anything is created.
TEST_F(PfxPostEffectPlan, RefusedPlans)
{
    struct CountCase {
        int auxScene;
        int auxEffect;
        uint32_t flags;
        HRESULT result;
    };
    const CountCase counts[] = {
        {0, 19, 0, S_OK},
        {0, 20, 0, E_INVALIDARG},
        {16, 2, PFXINIT_RENDERSCENEANOTHERTEXTURE | PFXINIT_LENSDISTORTION, S_OK},
        {16, 3, PFXINIT_RENDERSCENEANOTHERTEXTURE | PFXINIT_LENSDISTORTION, E_INVALIDARG},
        {0, INT_MAX, 0, E_INVALIDARG},
    };
    for (const CountCase& c : counts) {
        SCOPED_TRACE(c.auxEffect);
        PFX_INITPARAM param = Sized(32, 16);
        param.m_nAuxiliaryRenderSceneBuffers = c.auxScene;
        param.m_nAuxiliaryEffectBuffers = c.auxEffect;
        std::unique_ptr<CPostEffect> pipeline = Prepared(param, c.flags, 0, -1);
        Bind(*pipeline);
        Capture::clear();
        EXPECT_EQ(Plan(*pipeline, 0, -1), c.result);
        if (c.result == S_OK) EXPECT_EQ(m_plan->m_nRenderBuffers, 20u);
        else EXPECT_NE(Capture::text().find("more than the buffer table holds (20)"), std::string::npos);
    }

    D3DCAPS9 caps;
    ASSERT_EQ(D3DDevice()->GetDeviceCaps(&caps), D3D_OK);
    const uint32_t uiMaxWidth = caps.MaxTextureWidth;
    struct SizeCase {
        const char* what;
        PFX_INITPARAM param;
    };
    std::vector<SizeCase> sizes;
    sizes.push_back({"effect buffer", Sized(uiMaxWidth + 1, 16)});
    sizes.push_back({"render scene", Sized(64, 32, 64, caps.MaxTextureHeight + 1)});
    PFX_INITPARAM param = Sized(64, 32);
    param.m_uiGlareBaseWidth = 0xFFFFFFFFu;
    param.m_fGlareBufferScale = 1.0f;
    sizes.push_back({"glare buffer", param});
    param = Sized(64, 32);
    param.m_uiGlareBufferWidth = uiMaxWidth + 1;
    sizes.push_back({"glare buffer", param});
    param = Sized(64, 32);
    param.m_fAspectRatio = 1e-9f; // the glare buffer's height from it
    sizes.push_back({"glare buffer", param});
    param = Sized(64, 32);
    param.m_uiDepthOfFieldBufferWidth = 0x80000000u;
    sizes.push_back({"depth-of-field buffer", param});
    for (const SizeCase& c : sizes) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<CPostEffect> pipeline = Prepared(c.param, 0, 0, 0);
        Bind(*pipeline);
        Capture::clear();
        EXPECT_EQ(Plan(*pipeline, 0, 0), E_INVALIDARG);
        EXPECT_NE(Capture::text().find(std::string("the ") + c.what), std::string::npos) << Capture::text();
    }

    // Without a device wrapper there is nothing to ask.
    std::unique_ptr<CPostEffect> pipeline = Prepared(Sized(64, 32), 0, 0, -1);
    Capture::clear();
    EXPECT_EQ(Plan(*pipeline, 0, -1), E_ABORT);
}
