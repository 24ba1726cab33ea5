// The pipeline's initialisation record: its defaults and layout, the mode word, the quality presets as the
// glare and depth-of-field records receive them, and the working copy's counts.
#include "PostEffectTestFixture.h"

#include <climits>
#include <cstddef>

using namespace PPFX;
using PfxTest::Capture;

namespace {

// An empty fixture that gives the record tests their own suite name while using PostEffectTest's
// helpers (Prepared, Planned, Sized and m_plan, used below).
class PfxPostEffectRecord : public PfxTest::PostEffectTest {};

} // namespace

// Checks a freshly built record field by field, then its word positions, then that copying and
// SetDefault cover it from the first field to the last.
TEST(PfxInitParam, DefaultsAndLayout)
{
    PFX_INITPARAM param;
    // The record must stay 49 32-bit words (196 bytes); a field added or widened changes every
    // offset the extension copies.
    EXPECT_EQ(sizeof(PFX_INITPARAM), 49u * 4u);
    EXPECT_EQ(param.m_nEffectViews, 1);
    // The sizes, counts and formats below all default to zero; a default record then takes its
    // glare and depth-of-field values from the quality presets, as GlarePresets and
    // DepthOfFieldPresets show.
    for (uint32_t v : {param.m_eEffectBufferFormat, param.m_eRenderSceneFormat, param.m_eDepthStencilFormat,
                       param.m_uiEffectBufferWidth, param.m_uiEffectBufferHeight, param.m_uiRenderSceneWidth,
                       param.m_uiRenderSceneHeight, param.m_uiGlareBaseWidth, param.m_uiGlareBufferWidth,
                       param.m_uiGlareLevels, param.m_eGlareFormat, param.m_eGlarePartialFormat,
                       param.m_uiGlareUpsampleMaxWidth, param.m_uiDepthOfFieldBufferWidth, param.m_uiDepthOfFieldLevels,
                       param.m_eApertureFilterFormat, param.m_uiEdgeBoostMaxWidth})
        EXPECT_EQ(v, 0u);
    EXPECT_EQ(param.m_fAspectRatio, 0.0f);
    // -1 marks an enum as unset; RefusedArgumentsAndRecords shows that 2 here is refused, so the
    // default must stay distinct from any accepted filter.
    EXPECT_EQ(param.m_eTonemapResampleFilter, -1);
    EXPECT_EQ(param.m_iMultisampleCount, 1);
    EXPECT_EQ(param.m_iMultisampleQuality, 0);
    EXPECT_EQ(param.m_nAuxiliaryRenderSceneBuffers, 0);
    EXPECT_EQ(param.m_nAuxiliaryEffectBuffers, 0);
    EXPECT_EQ(param.m_fGlareBufferScale, 0.0f);
    EXPECT_EQ(param.m_fGlareUpsampleWeight, 0.75f);
    EXPECT_TRUE(param.m_bGlareGhost);
    EXPECT_TRUE(param.m_bGlareAfterimage);
    EXPECT_EQ(param.m_uiGlareStarMaxStreaks, 8u);
    EXPECT_EQ(param.m_fGlareStarSoftness, 0.25f);
    EXPECT_EQ(param.m_fDepthOfFieldBufferScale, 0.0f);
    // An unset edge quality and aperture shape are filled from the depth-of-field preset in the
    // working copy (see DepthOfFieldPresets).
    EXPECT_EQ(param.m_eDepthOfFieldEdgeQuality, -1);
    EXPECT_EQ(param.m_iApertureLevelGroup, -1);
    // Every entry of the aperture level array starts unset in both fields; explicit entries
    // replace the level group (see DepthOfFieldOverrides).
    for (const PFX_APERTURELEVEL& level : param.m_aApertureLevel) {
        EXPECT_EQ(level.m_bufferSizeShift, -1);
        EXPECT_EQ(level.m_apertureLevel, -1);
    }
    EXPECT_EQ(param.m_eApertureShape, -1);
    EXPECT_EQ(param.m_fEdgeBoostWidthRatio, 0.0f);
    EXPECT_FALSE(param.m_bDepthOfFieldMaskedBackground);

    // Word positions the engine extension copies as a whole: the two glare flags share word 22, the masked
    // background flag is the last word.
    EXPECT_EQ(offsetof(PFX_INITPARAM, m_bGlareGhost), 22u * 4u);
    // The streak count directly follows the shared flag word, so the two glare flags must fit
    // together in word 22.
    EXPECT_EQ(offsetof(PFX_INITPARAM, m_uiGlareStarMaxStreaks), 23u * 4u);
    EXPECT_EQ(offsetof(PFX_INITPARAM, m_aApertureLevel), 30u * 4u);
    // With 49 words in all, nothing may follow this flag.
    EXPECT_EQ(offsetof(PFX_INITPARAM, m_bDepthOfFieldMaskedBackground), 48u * 4u);

    // SetDefault resets a reused record; the copy is the whole record.
    param.m_nEffectViews = 3;
    // Changing a first field, a middle array entry (6) and the last field shows that the copy and
    // SetDefault reach across the whole record.
    param.m_aApertureLevel[6].Set(2, 3);
    param.m_bDepthOfFieldMaskedBackground = true;
    const PFX_INITPARAM copy(param);
    EXPECT_EQ(copy.m_nEffectViews, 3);
    EXPECT_EQ(copy.m_aApertureLevel[6].m_apertureLevel, 3);
    EXPECT_TRUE(copy.m_bDepthOfFieldMaskedBackground);
    // SetDefault must undo all three changes, including the array entry's buffer size shift, which
    // Set had changed.
    param.SetDefault();
    EXPECT_EQ(param.m_nEffectViews, 1);
    EXPECT_EQ(param.m_aApertureLevel[6].m_bufferSizeShift, -1);
    EXPECT_FALSE(param.m_bDepthOfFieldMaskedBackground);
}

// NormalizeMode turns a raw flag word into one with exactly one dynamic range and one glare
// precision; the expected words and their comments state which range and precision each input
// yields.
TEST(PfxInitParam, ModeNormalisationKeepsOneRangeAndOnePrecision)
{
    // The raw word passed in and the normalised word expected back.
    struct Case {
        uint32_t flags;
        uint32_t mode;
    };
    const Case cases[] = {
        {0x00, PFXDR_HDR | PFXGP_HIGH},
        {0x0E, PFXDR_LDR_REMAP_GLARE | PFXGP_LOW | PFXGP_LOW_BLOOMCOMPENSATION},
        {0x08, PFXDR_LDR_REMAP_VIABUFFER | PFXGP_LOW | PFXGP_LOW_BLOOMCOMPENSATION},
        {0x08 | 0x20, PFXDR_LDR_REMAP_VIABUFFER | PFXGP_PARTIAL},
        {0x01 | 0xC0, PFXDR_HDR | PFXGP_LOW | PFXGP_LOW_BLOOMCOMPENSATION},
        {0x0A, PFXDR_LDR_REMAP_EFFECTS | PFXGP_LOW | PFXGP_LOW_BLOOMCOMPENSATION},
        {0x01 | 0x70, PFXDR_HDR | PFXGP_HIGH},              // all three given: HDR takes the highest
        {0x02 | 0x70, PFXDR_LDR_REMAP_EFFECTS | PFXGP_LOW}, // given, not automatic: no compensation bit
        {0x01 | 0x10 | 0x80, PFXDR_HDR | PFXGP_HIGH},       // the bit goes with LOW only
        {0x0F | 0x60 | PFXINIT_FEEDBACK, PFXDR_HDR | PFXGP_PARTIAL | PFXINIT_FEEDBACK}, // other flags stay
    };
    // Each word is normalised on its own; the last case shows that flags outside the range and
    // precision fields pass through unchanged.
    for (const Case& c : cases) {
        // On a failure the raw flag word is printed, identifying the case.
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(CPostEffect::NormalizeMode(c.flags), c.mode);
    }
}

// The working copy (RefEffectParam) clamps the auxiliary counts and raises the effect buffer count
// to what the init flags need, while the record as passed (RefInitParam) keeps the caller's
// values.
TEST_F(PfxPostEffectRecord, WorkingCopyCounts)
{
    struct Case {
        int auxScene;
        int auxEffect;
        uint32_t flags;
        int workingScene;
        int workingEffect;
    };
    // Scene buffer counts are clamped to 0..16 (40 gives 16, -3 gives 0). Flags only raise the
    // effect count: lens distortion needs 1, two work buffers need 2, and motion blur with the
    // third buffer and the velocity texture needs 3. Gaussian blur leaves an asked-for 5 as it is.
    const Case cases[] = {
        {40, 0, 0, 16, 0},
        {-3, 0, 0, 0, 0},
        {5, 0, 0, 5, 0},
        {0, 0, PFXINIT_LENSDISTORTION, 0, 1},
        {0, 0, PFXINIT_EFFECTWORKBUFFERS2, 0, 2},
        {0, 0, PFXINIT_EFFECTWORKBUFFER3, 0, 0}, // needs 0x40000
        {0, 0, PFXINIT_MOTIONBLUR | PFXINIT_EFFECTWORKBUFFER3, 0, 2},
        {0, 0, PFXINIT_MOTIONBLUR | PFXINIT_MOTIONBLURVELOCITYTEXTURE, 0, 2},
        {0, 0, PFXINIT_MOTIONBLUR | PFXINIT_EFFECTWORKBUFFER3 | PFXINIT_MOTIONBLURVELOCITYTEXTURE, 0, 3},
        {0, 5, PFXINIT_GAUSSIANBLUR, 0, 5}, // raised only
        {0, -4, 0, 0, 0},                   // a negative count is none
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        PFX_INITPARAM param;
        param.m_nAuxiliaryRenderSceneBuffers = c.auxScene;
        param.m_nAuxiliaryEffectBuffers = c.auxEffect;
        // Prepared's third argument is the glare quality and its fourth the depth-of-field
        // quality; -1 turns depth of field off (compare the refused cases below).
        std::unique_ptr<CPostEffect> pipeline = Prepared(param, c.flags, 0, -1);
        EXPECT_EQ(pipeline->RefEffectParam().m_nAuxiliaryRenderSceneBuffers, c.workingScene);
        EXPECT_EQ(pipeline->RefEffectParam().m_nAuxiliaryEffectBuffers, c.workingEffect);
        // Only the working copy is adjusted; the record keeps the value as passed, even out of
        // range.
        EXPECT_EQ(pipeline->RefInitParam().m_nAuxiliaryRenderSceneBuffers, c.auxScene); // as passed
    }
}

// Each refusal returns E_INVALIDARG; the record is reset between cases, so only one field is off
// at a time.
TEST_F(PfxPostEffectRecord, RefusedArgumentsAndRecords)
{
    PFX_INITPARAM param;
    HRESULT hr = S_OK;
    // A negative glare quality is refused, and the logged message is matched word for word.
    std::unique_ptr<CPostEffect> pipeline = Prepared(param, 0, -1, -1, &hr);
    EXPECT_EQ(hr, E_INVALIDARG);
    EXPECT_NE(Capture::text().find("CPostEffect::Initialize(): Argment iGlareQuality must be greater than or equal "
                                   "to 0.\n"),
              std::string::npos);

    // A record asking for zero views is refused.
    param.m_nEffectViews = 0;
    pipeline = Prepared(param, 0, 0, -1, &hr);
    EXPECT_EQ(hr, E_INVALIDARG);

    // Values a later step would take as a filter, an edge quality or an aperture shape.
    param.SetDefault();
    param.m_eTonemapResampleFilter = 2;
    pipeline = Prepared(param, 0, 0, -1, &hr);
    EXPECT_EQ(hr, E_INVALIDARG);
    param.SetDefault();
    // Edge quality 5 lies past the range that GetEffectDofEdgeQualityTypeFromEdgeQualityType
    // accepts without asserting (see PublicToStageMaps).
    param.m_eDepthOfFieldEdgeQuality = 5;
    pipeline = Prepared(param, 0, 0, 0, &hr);
    EXPECT_EQ(hr, E_INVALIDARG);
    // With depth-of-field quality -1 the same record is accepted.
    pipeline = Prepared(param, 0, 0, -1, &hr); // without depth of field the value is not used
    EXPECT_EQ(hr, S_OK);
    param.SetDefault();
    // Aperture shape 5 is the first shape that the filter map asserts on.
    param.m_eApertureShape = 5;
    pipeline = Prepared(param, 0, 0, 3, &hr);
    EXPECT_EQ(hr, E_INVALIDARG);

    // A null record is the defaults.
    pipeline.reset(new CPostEffect());
    // Passing a null record leaves the working copy at the record defaults, so the upsample weight
    // is the default 0.75.
    pipeline->SetInitParameters(0, nullptr);
    EXPECT_EQ(pipeline->RefEffectParam().m_fGlareUpsampleWeight, 0.75f);
    EXPECT_EQ(pipeline->PrepareInitParameters(0, 0), S_OK);
}

// The glare record at each glare quality for a 1280 x 720 effect buffer: width = base x scale, levels, height
// from the aspect ratio (values from the preset table).
TEST_F(PfxPostEffectRecord, GlarePresets)
{
    // Each preset width is base times scale. The height keeps 16:9: 480 x 720 / 1280 = 270.
    struct Case {
        int quality;
        uint32_t width;
        uint32_t height;
        int levels;
    };
    const Case cases[] = {
        {0, 160, 90, 2},  {1, 192, 108, 3}, {2, 256, 144, 3},  {3, 320, 180, 4},  {4, 480, 270, 6},
        {5, 640, 360, 7}, {6, 960, 540, 8}, {7, 1280, 720, 9}, {9, 1280, 720, 9}, // above 7 acts as 7
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quality);
        // Planned fills m_plan with the records handed to the stages. The effect buffer is 1280 x
        // 720 and depth of field is off.
        std::unique_ptr<CPostEffect> pipeline = Planned(Sized(1280, 720), 0, c.quality, -1);
        const RENDERGLARE_PARAM& glare = m_plan->m_glareParam;
        EXPECT_EQ(glare.m_uiWidth, c.width);
        EXPECT_EQ(glare.m_uiHeight, c.height);
        EXPECT_EQ(glare.m_nBloomGaussianLevels, c.levels);
        EXPECT_EQ(glare.m_uiSourceWidth, 1280u);
        EXPECT_EQ(glare.m_uiSourceHeight, 720u);
        // The upsample limit, blend, star and flag fields are the same at every quality; only size
        // and levels follow the preset.
        EXPECT_EQ(glare.m_uiResultUpsampleMaxWidth, 640u);
        EXPECT_EQ(glare.m_fResultUpsampleBlend, 0.75f);
        EXPECT_EQ(glare.m_nMaxStarStreaks, 8);
        EXPECT_EQ(glare.m_fStarSoftness, 0.25f);
        EXPECT_TRUE(glare.m_bGhost && glare.m_bAfterimage && glare.m_bResizeWorks);
        EXPECT_FALSE(glare.m_bPrecisionMode);
        EXPECT_EQ(glare.m_nViews, 1);
        EXPECT_EQ(glare.m_uiResizeFactor, 2u);
        // OR-ing the four values tests all of them for zero in one comparison.
        EXPECT_EQ(glare.m_nFullSizeBloomLevels | glare.m_eDefaultFrameSourceFormat | glare.m_eDefaultFrameGlareFormat |
                      glare.m_eDefaultFrameOutputFormat,
                  0);
    }
}

TEST_F(PfxPostEffectRecord, GlareOverridesAndPrecision)
{
    // Base 1000 at scale 0.5 gives width 500, which replaces the quality 3 preset's 320. The
    // height follows from 1280 / 720, and the 5 levels replace the preset's 4.
    PFX_INITPARAM param = Sized(1280, 720);
    param.m_uiGlareBaseWidth = 1000;
    param.m_fGlareBufferScale = 0.5f;
    param.m_uiGlareLevels = 5;
    param.m_uiGlareUpsampleMaxWidth = 300;
    param.m_nEffectViews = 2;
    param.m_bGlareGhost = false;
    std::unique_ptr<CPostEffect> pipeline = Planned(param, 0, 3, -1);
    EXPECT_EQ(m_plan->m_glareParam.m_uiWidth, 500u);
    EXPECT_EQ(m_plan->m_glareParam.m_uiHeight, 281u); // 500 / 1.7777778 = 281.25
    EXPECT_EQ(m_plan->m_glareParam.m_nBloomGaussianLevels, 5);
    EXPECT_EQ(m_plan->m_glareParam.m_uiResultUpsampleMaxWidth, 300u);
    EXPECT_EQ(m_plan->m_glareParam.m_nViews, 2);
    EXPECT_FALSE(m_plan->m_glareParam.m_bGhost);

    // A scale wider than the base stays at the base; an explicit width wins; the fixed base width is 1280.
    param = Sized(640, 480);
    // 3 x 640 = 1920 is held to the 640 base, and the 4:3 buffer gives height 480.
    param.m_fGlareBufferScale = 3.0f;
    pipeline = Planned(param, 0, 0, -1);
    EXPECT_EQ(m_plan->m_glareParam.m_uiWidth, 640u);
    EXPECT_EQ(m_plan->m_glareParam.m_uiHeight, 480u);
    // An explicit width ignores base and scale; the height is 100 / (640 / 480) = 75.
    param.m_uiGlareBufferWidth = 100;
    pipeline = Planned(param, 0, 0, -1);
    EXPECT_EQ(m_plan->m_glareParam.m_uiWidth, 100u);
    EXPECT_EQ(m_plan->m_glareParam.m_uiHeight, 75u);
    // With the fixed base flag, quality 3 takes its quarter of 1280 (320) even on a 640-wide
    // buffer; the height is 320 / (4 / 3) = 240.
    pipeline = Planned(Sized(640, 480), PFXINIT_FIXEDGLAREBASEWIDTH, 3, -1);
    EXPECT_EQ(m_plan->m_uiGlareBaseWidth, 1280u);
    EXPECT_EQ(m_plan->m_glareParam.m_uiWidth, 320u);
    EXPECT_EQ(m_plan->m_glareParam.m_uiHeight, 240u);

    // A given aspect ratio shapes the buffers and is the working copy's.
    param = Sized(1280, 720);
    // At quality 3 the width is 320, so aspect ratio 2 gives height 160 instead of 180.
    param.m_fAspectRatio = 2.0f;
    pipeline = Planned(param, 0, 3, -1);
    EXPECT_EQ(m_plan->m_glareParam.m_uiHeight, 160u);
    EXPECT_EQ(pipeline->RefEffectParam().m_fAspectRatio, 2.0f);
    pipeline = Planned(Sized(1280, 720), 0, 3, -1);
    // Without a given ratio the working copy stores the effect buffer's width divided by its
    // height.
    EXPECT_EQ(pipeline->RefEffectParam().m_fAspectRatio, 1280.0f / 720.0f);

    // Glare formats by precision on this device (float16 is a filterable render target here).
    struct Case {
        // The raw flags and the glare format, partial result format and precision mode expected
        // for them.
        uint32_t flags;
        EGPU_FORMAT glare;
        EGPU_FORMAT partial;
        bool compensation;
    };
    // Flags 0 normalise to HDR at high precision and give float16. The partial precision adds a
    // 10-bit result buffer. Low precision uses 10-bit glare. The remap-via-buffer range normalises
    // to low precision with bloom compensation, which shows as precision mode.
    const Case cases[] = {
        {0, GPUFMT_A16B16G16R16F, GPUFMT_UNKNOWN, false},
        {PFXDR_HDR | PFXGP_PARTIAL, GPUFMT_A16B16G16R16F, GPUFMT_A2B10G10R10, false},
        {PFXDR_HDR | PFXGP_LOW, GPUFMT_A2B10G10R10, GPUFMT_UNKNOWN, false},
        {PFXDR_LDR_REMAP_VIABUFFER, GPUFMT_A2B10G10R10, GPUFMT_UNKNOWN, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        pipeline = Planned(Sized(256, 128), c.flags, 0, -1);
        EXPECT_EQ(m_plan->m_glareParam.m_eGlareFormat, c.glare);
        EXPECT_EQ(m_plan->m_glareParam.m_eGlareResultFormat, c.partial);
        EXPECT_EQ(m_plan->m_glareParam.m_bPrecisionMode, c.compensation);
    }
    param = Sized(256, 128);
    // Formats given in the record are used as they are, whatever the precision.
    param.m_eGlareFormat = GPUFMT_A8R8G8B8;
    param.m_eGlarePartialFormat = GPUFMT_X8R8G8B8;
    pipeline = Planned(param, 0, 0, -1);
    EXPECT_EQ(m_plan->m_glareParam.m_eGlareFormat, GPUFMT_A8R8G8B8);
    EXPECT_EQ(m_plan->m_glareParam.m_eGlareResultFormat, GPUFMT_X8R8G8B8);
}

// The depth-of-field record at each quality for a 1280 x 720 effect buffer (values from the preset table:
// edge quality 1, 2, 3 is the stage's 0, 2, 6; aperture shape n is filter method n).
TEST_F(PfxPostEffectRecord, DepthOfFieldPresets)
{
    // The record fields checked per depth-of-field quality: buffer size, levels, stage edge flags,
    // filter method, level group and the edge boost width and ratio.
    struct Case {
        int quality;
        uint32_t width;
        uint32_t height;
        int levels;
        uint32_t edge;
        int filter;
        int group;
        uint32_t boostWidth;
        float boostRatio;
    };
    // Computed with the same expression the presets use, so the exact float comparison holds.
    const float third = 1.0f / 3.0f;
    const Case cases[] = {
        {0, 320, 180, 1, 0, 1, 1, 128, 0.125f},  {1, 320, 180, 2, 0, 1, 3, 160, 0.125f},
        {2, 480, 270, 2, 2, 0, 3, 160, 0.125f},  {3, 640, 360, 3, 2, 0, 1, 160, 0.125f},
        {4, 640, 360, 3, 2, 0, 3, 320, 0.25f},   {5, 640, 360, 3, 6, 0, 1, 320, 0.25f},
        {6, 640, 360, 3, 6, 0, 3, 320, 0.25f},   {7, 640, 360, 4, 6, 0, 4, 320, 0.25f},
        {8, 640, 360, 5, 6, 0, 4, 320, 0.25f},   {9, 960, 540, 6, 6, 0, 4, 384, third},
        {10, 1280, 720, 7, 6, 0, 4, 384, third}, {11, 1280, 720, 7, 6, 0, 5, 384, third},
        {12, 1280, 720, 7, 6, 0, 6, 384, third}, {20, 1280, 720, 7, 6, 0, 6, 384, third}, // above 12: 12
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quality);
        // Glare quality stays at 3; only the depth-of-field quality varies.
        std::unique_ptr<CPostEffect> pipeline = Planned(Sized(1280, 720), 0, 3, c.quality);
        EXPECT_TRUE(pipeline->GetAvailableDepthOfField());
        const DEPTHOFFIELD_PARAM& dof = m_plan->m_depthOfFieldParam;
        EXPECT_EQ(dof.m_uiWidth, c.width);
        EXPECT_EQ(dof.m_uiHeight, c.height);
        EXPECT_EQ(dof.m_nApertureFilterLevels, c.levels);
        EXPECT_EQ(dof.m_uiEdgeQualityFlags, c.edge);
        EXPECT_EQ(dof.m_eApertureFilter, c.filter);
        EXPECT_EQ(dof.m_iApertureLevelPreset, c.group);
        EXPECT_EQ(dof.m_uiSmallLevelWidth, c.boostWidth);
        EXPECT_EQ(dof.m_fSmallLevelScreenRatio, c.boostRatio);
        EXPECT_EQ(dof.m_iQuantizationBits, -1);
        EXPECT_TRUE(dof.m_bStepwiseSourceResize);
        EXPECT_FALSE(dof.m_bSmallLargeResults);
        EXPECT_FALSE(dof.m_bRenderToSelfTexture);
        EXPECT_EQ(dof.m_uiResizeDivisor, 2u);
        EXPECT_EQ(dof.m_eApertureFilterFormat, GPUFMT_A16B16G16R16F);
        // The working copy holds the preset's public values.
        const PFX_QUALITYPRESET& preset = CPostEffect::s_aDepthOfFieldQualityPreset[c.quality > 12 ? 12 : c.quality];
        EXPECT_EQ(pipeline->RefEffectParam().m_eDepthOfFieldEdgeQuality, preset.m_eEdgeQuality);
        EXPECT_EQ(pipeline->RefEffectParam().m_eApertureShape, preset.m_eApertureShape);
    }

    // A negative quality makes no depth of field.
    std::unique_ptr<CPostEffect> pipeline = Planned(Sized(1280, 720), 0, 3, -1);
    // A negative quality leaves the depth-of-field record empty, with a width of 0.
    EXPECT_FALSE(pipeline->GetAvailableDepthOfField());
    EXPECT_EQ(m_plan->m_depthOfFieldParam.m_uiWidth, 0u);
}

TEST_F(PfxPostEffectRecord, DepthOfFieldOverrides)
{
    // Scale 0.5 on 1280 x 720 gives 640 x 360. Edge quality 2 maps to stage flags 2 and shape 4 to
    // filter method 4. The masked background shows up as m_bSmallLargeResults.
    PFX_INITPARAM param = Sized(1280, 720);
    param.m_fDepthOfFieldBufferScale = 0.5f;
    param.m_uiDepthOfFieldLevels = 2;
    param.m_eDepthOfFieldEdgeQuality = 2;
    param.m_eApertureShape = 4;
    param.m_iApertureLevelGroup = 9;
    param.m_uiEdgeBoostMaxWidth = 200;
    param.m_fEdgeBoostWidthRatio = 0.5f;
    param.m_bDepthOfFieldMaskedBackground = true;
    param.m_eApertureFilterFormat = GPUFMT_A8R8G8B8;
    std::unique_ptr<CPostEffect> pipeline = Planned(param, 0, 0, 0);
    const DEPTHOFFIELD_PARAM& dof = m_plan->m_depthOfFieldParam;
    EXPECT_EQ(dof.m_uiWidth, 640u);
    EXPECT_EQ(dof.m_uiHeight, 360u);
    EXPECT_EQ(dof.m_nApertureFilterLevels, 2);
    EXPECT_EQ(dof.m_uiEdgeQualityFlags, 2u);
    EXPECT_EQ(dof.m_eApertureFilter, 4);
    EXPECT_EQ(dof.m_iApertureLevelPreset, 9); // the stage takes a larger group as 6
    EXPECT_EQ(dof.m_uiSmallLevelWidth, 200u);
    EXPECT_EQ(dof.m_fSmallLevelScreenRatio, 0.5f);
    EXPECT_TRUE(dof.m_bSmallLargeResults);
    EXPECT_EQ(dof.m_eApertureFilterFormat, GPUFMT_A8R8G8B8);
    // No explicit levels are given, so the first entry stays unset and the group is used.
    EXPECT_EQ(dof.m_aApertureDiameterLevel[0].m_bufferSizeShift, -1);

    // Explicit levels replace the group; they reach the record as given (the stage checks them).
    param.m_aApertureLevel[0].Set(0, 0);
    // Entries 1 and 2 are duplicates, and the planner passes them on unchanged.
    param.m_aApertureLevel[1].Set(1, 1);
    param.m_aApertureLevel[2].Set(1, 1);
    // An explicit width of 240 gives height 240 / (1280 / 720) = 135.
    param.m_uiDepthOfFieldBufferWidth = 240;
    pipeline = Planned(param, 0, 0, 0);
    // Once any level is given explicitly, the group becomes -1.
    EXPECT_EQ(m_plan->m_depthOfFieldParam.m_iApertureLevelPreset, -1);
    EXPECT_EQ(m_plan->m_depthOfFieldParam.m_aApertureDiameterLevel[2].m_apertureLevel, 1);
    // Entries the record left unset stay -1 in the stage's record.
    EXPECT_EQ(m_plan->m_depthOfFieldParam.m_aApertureDiameterLevel[3].m_bufferSizeShift, -1);
    EXPECT_EQ(m_plan->m_depthOfFieldParam.m_uiWidth, 240u);
    EXPECT_EQ(m_plan->m_depthOfFieldParam.m_uiHeight, 135u);
}

TEST(PfxInitParam, PublicToStageMaps)
{
    PfxTest::Capture capture;
    const struct {
        int32_t eType;
        uint32_t uiQuality;
        bool bWarning;
    } edges[] = {{-1, 0x10000000, false}, {0, 0, true}, {1, 0, false}, {2, 2, false}, {3, 6, false}, {4, 6, true}};
    for (const auto& c : edges) {
        Capture::clear();
        EXPECT_EQ(GetEffectDofEdgeQualityTypeFromEdgeQualityType(c.eType), c.uiQuality) << c.eType;
        // The warning goes only to the log; the assertion list must stay empty.
        EXPECT_EQ(Capture::text().find("Unsupported EPFX_DOFEDGEQUALITY") != std::string::npos, c.bWarning);
        EXPECT_TRUE(Capture::asserts().empty());
    }
    Capture::clear();
    // Type 5 is out of range: it returns the same value as -1 and raises exactly one assertion,
    // whose condition text is matched.
    EXPECT_EQ(GetEffectDofEdgeQualityTypeFromEdgeQualityType(5), 0x10000000u);
    ASSERT_EQ(Capture::asserts().size(), 1u);
    EXPECT_EQ(Capture::asserts()[0].condition, L"eType >= (EPFX_DOFEDGEQUALITY)0 && eType < PFXDOFEDGE_NUM");
    // Shapes 0 to 4 map to the filter method of the same number.
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(GetEffectApertureFilterMethodFromApertureShape(i), i);
    Capture::clear();
    // Shapes 5 and -1 each fall back to method 0 and raise one assertion each.
    EXPECT_EQ(GetEffectApertureFilterMethodFromApertureShape(5), 0);
    EXPECT_EQ(GetEffectApertureFilterMethodFromApertureShape(-1), 0);
    EXPECT_EQ(Capture::asserts().size(), 2u);
}
