// The whole depth-of-field stage of the pipeline on the device against the CPU reference chain: a chequered
// scene whose alpha holds the factors of in-focus, far and near regions (as an application writes them with
// the scale and offset the pipeline reports) goes through a frame; the buffer the next stage reads is compared
// with the reference built from what the application set, per quality; a reference built with a wrong setting
// does not match.
#include "PfxCpuDofChainReference.h"
#include "PfxSurfaceReadBack.h"
#include "PipelineTestFixture.h"
#include "gpu/gpudepthoffield.h"
#include "gpu/gpurendertexturearray.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

using namespace PPFX;
using PfxTest::Capture;

namespace {

class PfxDofChain : public PfxTest::PipelineTest {
protected:
    // The pipeline on a w x h effect buffer with the depth-of-field quality (no other effect), the scene
    // drawn into an 8-bit buffer when asked, the levels in the format given (0: the pipeline's choice).
    CPostEffect& Pipeline(int quality, int w, int h, bool eightBitScene, EGPU_FORMAT levelFormat = GPUFMT_UNKNOWN)
    {
        PFX_INITPARAM param;
        param.m_uiEffectBufferWidth = uint32_t(w);
        param.m_uiEffectBufferHeight = uint32_t(h);
        if (eightBitScene) {
            param.m_eRenderSceneFormat = GPUFMT_A8R8G8B8;
            param.m_eEffectBufferFormat = GPUFMT_A16B16G16R16F;
        }
        param.m_eApertureFilterFormat = levelFormat;
        return Initialized(param, 0, 3, quality);
    }

    // What the application sets, with the storage of the pipeline's buffers.
    // The aperture is an f-number of 0.05, or the diameter given.
    PfxRef::DofApplication Application(CPostEffect& pipeline, int quality, int w, int h, float diameter = 0.0f)
    {
        PfxRef::DofApplication app;
        app.quality = quality;
        app.sceneWidth = w;
        app.sceneHeight = h;
        app.nearPlane = 1.0f;
        app.farPlane = 40.0f;
        app.fieldOfView = 0.9f;
        app.focusDistance = 6.5f;
        app.aperture = diameter > 0.0f ? diameter : 0.05f;
        app.apertureType = diameter > 0.0f ? 1 : 0;
        app.imagePlaneSize = 0.024f;
        CRenderTextureArray* buffers = pipeline.GetRenderBuffer();
        app.sceneTarget = TargetOf(buffers->GetTexture(int(pipeline.GetBufferIndex_RenderScene()))->GetFormat());
        app.hdrTarget = TargetOf(buffers->GetTexture(int(pipeline.GetBufferIndex_RenderSceneHdr()))->GetFormat());
        app.levelTarget = TargetOf(pipeline.GetDepthOfField()->GetApertureFilterFormat());
        app.halfTowardZero = m_halfTowardZero;
        return app;
    }

    // A chequer of 4-pixel cells with a gradient in green; alpha: far (40) on the left, in focus in the middle
    // columns, near (2.5) on the right, and along the bottom a band going from 2.5 to 40 (every factor between).
    static PfxRef::Image Scene(const PfxRef::DofSettings& s)
    {
        PfxRef::Image image(s.width, s.height);
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x) {
                const bool dark = ((x / 4) + (y / 4)) % 2 != 0;
                const float g = float(y) / float(s.height - 1);
                float distance = x < s.width / 3 ? 40.0f : x < 2 * s.width / 3 ? s.focusDistance : 2.5f;
                if (y >= 3 * s.height / 4) distance = 2.5f * std::pow(16.0f, float(x) / float(s.width - 1));
                image.at(x, y) = PfxRef::Color(dark ? 0.1f : 0.9f, 0.2f + 0.6f * g, dark ? 0.7f : 0.25f,
                                               PfxRef::DofSceneAlpha(s, distance));
            }
        return image;
    }

    // One frame of the pipeline with the scene drawn: the buffer the stage after the depth of field reads.
    PfxRef::Image Frame(CPostEffect& pipeline, const PfxRef::DofApplication& app, PfxRef::Image& scene)
    {
        EXPECT_EQ(pipeline.BeginPostEffectScene(1, nullptr, 1.0f, 0, -1), S_OK);
        CRenderTexture* target = pipeline.GetCurrentRenderSceneTexture();
        EXPECT_NE(target, nullptr);
        if (!target) return PfxRef::Image();
        PfxRef::Quantize(scene, app.sceneTarget);
        Upload(target, scene);
        EXPECT_EQ(pipeline.EndPostEffectScene(0, 0), S_OK) << Capture::text();
        return ReadBack(pipeline.GetRenderBuffer()->GetTexture(int(pipeline.GetBufferIndex_DepthOfFieldResult())));
    }

    // The lens the application sets.
    static void Lens(CPostEffect& pipeline, const PfxRef::DofApplication& app)
    {
        pipeline.SetRenderSceneParameters(app.nearPlane, app.farPlane, app.fieldOfView, 1.0f / 60.0f, 1.0f);
        pipeline.SetDepthOfFieldEnable(true);
        if (app.apertureType == 1)
            pipeline.SetDepthOfFieldByDiameter(app.focusDistance, app.aperture, app.imagePlaneSize);
        else pipeline.SetDepthOfFieldByFnumber(app.focusDistance, app.aperture, app.imagePlaneSize);
    }

    bool m_halfTowardZero = false;
};

TEST_F(PfxDofChain, StageMatchesTheReferenceChain)
{
    m_halfTowardZero = PfxTest::DeviceStoresHalfTowardZero(D3DDevice());
    struct Case {
        int quality, w, h;
        bool eightBitScene;
        float diameter;
        EGPU_FORMAT levelFormat = GPUFMT_UNKNOWN;
    };
    // Qualities 3 and 4 bring their halved levels up to twice their size with a blur, quality 1 blurs its
    // second level with a separable Gaussian, qualities 5, 7 and 12 blur the background behind each back level
    // as a masked layer of its own, quality 12 with the widest disc; one case gives the aperture as a diameter.
    // With 16-bit integer levels a float scene's factor is stored too (with the widest margin), so that the
    // front blur reaches what lies in front of the focus.
    for (const Case c :
         {Case{0, 320, 180, false, 0}, Case{2, 320, 180, false, 0}, Case{0, 320, 180, true, 0},
          Case{2, 320, 180, true, 0}, Case{0, 160, 90, false, 0}, Case{2, 160, 90, true, 0}, Case{3, 320, 180, true, 0},
          Case{4, 160, 90, false, 0.3f}, Case{1, 320, 180, true, 0}, Case{5, 320, 180, false, 0},
          Case{7, 320, 180, true, 0}, Case{12, 160, 90, true, 0}, Case{2, 320, 180, false, 0, GPUFMT_A16B16G16R16},
          Case{3, 160, 90, false, 0, GPUFMT_A16B16G16R16}, Case{5, 320, 180, false, 0, GPUFMT_A16B16G16R16}}) {
        SCOPED_TRACE("quality " + std::to_string(c.quality) + " at " + std::to_string(c.w) + " x " +
                     std::to_string(c.h) + (c.eightBitScene ? ", 8-bit scene" : ", float scene") +
                     (c.levelFormat == GPUFMT_A16B16G16R16 ? ", 16-bit integer levels" : ""));
        CPostEffect& pipeline = Pipeline(c.quality, c.w, c.h, c.eightBitScene, c.levelFormat);
        ASSERT_NE(pipeline.GetDepthOfField(), nullptr);
        const PfxRef::DofApplication app = Application(pipeline, c.quality, c.w, c.h, c.diameter);
        const PfxRef::DofSettings s = PfxRef::DofSettingsFor(app);
        ASSERT_TRUE(s.supported) << s.why;
        if (c.quality >= 3) {
            EXPECT_GT(s.levels.back().resultBlur, 0.0f);
        }
        EXPECT_EQ(s.edgeQuality, c.quality >= 5 ? 6 : c.quality >= 2 ? 2 : 0);
        if (c.quality == 12) {
            EXPECT_EQ(s.levels[size_t(std::max(s.frontLevels, s.backLevels) - 1)].taps, 17);
        }
        Lens(pipeline, app);
        // The application writes the factor with the scale and offset the pipeline reports.
        float reported[4] = {};
        ASSERT_EQ(pipeline.GetDepthOfFieldFactorScaleOffset(reported), S_OK);
        EXPECT_NEAR(reported[0], s.factorScale, 1e-6f);
        EXPECT_NEAR(reported[1], s.factorOffset, 1e-6f);
        EXPECT_EQ(s.quantizationBits, c.eightBitScene ? 8 : c.levelFormat == GPUFMT_A16B16G16R16 ? 16 : 0);
        PfxRef::Image scene = Scene(s);
        const PfxRef::Image after = Frame(pipeline, app, scene);
        ASSERT_EQ(after.width, s.width);
        // The scene was copied and read as stored (no remapped encoding in the pipeline's HDR mode).
        EXPECT_EQ(pipeline.GetToEffectSourceHdrFormat(), 0);
        EXPECT_EQ(pipeline.GetToEffectHdrOnTheFlyFormat(true), 0);
        const CDepthOfField* dof = pipeline.GetDepthOfField();
        EXPECT_EQ(dof->GetNumFrontLevels(), s.frontLevels);
        EXPECT_EQ(dof->GetNumBackLevels(), s.backLevels);
        EXPECT_EQ(int(dof->GetActiveEdgeQualityFlags()), s.edgeQuality);
        // Each level as the chain made it (a mismatch of the end result is found here first): its source and
        // result, and with masked layers the blurred background behind each back level.
        const std::vector<PfxRef::DofChainLevelImages> levels = PfxRef::DofChainLevels(scene, s);
        const bool masked = (s.edgeQuality & 4) != 0;
        std::string report;
        for (int i = 0; i < (masked ? s.frontLevels : dof->GetNumActiveLevels()); ++i) {
            SCOPED_TRACE("level " + std::to_string(i));
            EXPECT_TRUE(PfxRef::Compare(ReadBack(dof->GetLevel(i)->m_pSource), levels[size_t(i)].source, s.levelTarget,
                                        &report))
                << report;
            EXPECT_TRUE(PfxRef::Compare(ReadBack(dof->GetLevel(i)->m_pResult), levels[size_t(i)].result, s.levelTarget,
                                        &report))
                << report;
        }
        for (int i = 0; masked && i < s.backLevels; ++i) {
            SCOPED_TRACE("background of level " + std::to_string(i));
            EXPECT_TRUE(PfxRef::Compare(ReadBack(dof->GetLevel(i)->m_pResultMaskedBackground),
                                        levels[size_t(i)].background, s.levelTarget, &report))
                << report;
        }
        // Both sides of the focus are blurred.
        EXPECT_GE(s.frontLevels, 1);
        EXPECT_GE(s.backLevels, 1);
        EXPECT_TRUE(PfxRef::Compare(after, PfxRef::DepthOfFieldChain(scene, s), s.resultTarget, &report)) << report;

        // The reference has teeth: the scene itself, a focus a little off, an aperture a little off and the
        // other quality's levels do not match the stage.
        PfxRef::Image plain = scene;
        PfxRef::Quantize(plain, s.resultTarget);
        EXPECT_FALSE(PfxRef::Compare(after, plain, s.resultTarget));
        PfxRef::DofApplication wrong = app;
        wrong.aperture = app.aperture * 1.1f;
        EXPECT_FALSE(
            PfxRef::Compare(after, PfxRef::DepthOfFieldChain(scene, PfxRef::DofSettingsFor(wrong)), s.resultTarget))
            << "aperture";
        wrong = app;
        wrong.focusDistance = app.focusDistance * 1.1f;
        EXPECT_FALSE(
            PfxRef::Compare(after, PfxRef::DepthOfFieldChain(scene, PfxRef::DofSettingsFor(wrong)), s.resultTarget))
            << "focus";
        wrong = app;
        wrong.quality = c.quality == 2 ? 0 : 2;
        EXPECT_FALSE(
            PfxRef::Compare(after, PfxRef::DepthOfFieldChain(scene, PfxRef::DofSettingsFor(wrong)), s.resultTarget))
            << "quality";
        ReleasePipeline();
    }
}

} // namespace

namespace {

// The stage's levels at 1280 x 720 for every quality: the sizes and blurred results the reference derives from
// the preset (where a larger buffer makes the preset's small-level width and share tell the levels apart).
TEST_F(PfxDofChain, LevelsOfEveryQualityAtAWideScene)
{
    for (int quality = 0; quality <= 12; ++quality) {
        SCOPED_TRACE("quality " + std::to_string(quality));
        CPostEffect& pipeline = Pipeline(quality, 1280, 720, false);
        ASSERT_NE(pipeline.GetDepthOfField(), nullptr);
        const PfxRef::DofSettings s = PfxRef::DofSettingsFor(Application(pipeline, quality, 1280, 720));
        const CDepthOfField* dof = pipeline.GetDepthOfField();
        ASSERT_EQ(dof->GetNumApertureFilterLevels(), int(s.levels.size()));
        EXPECT_EQ(dof->GetNumResizeWorks(), int(s.resizeSteps.size()));
        for (size_t i = 0; i < s.levels.size(); ++i) {
            const DOFLEVEL_PARAM* level = dof->GetLevel(int(i));
            EXPECT_EQ(int(level->m_uiWidth), s.levels[i].width) << i;
            EXPECT_EQ(int(level->m_uiHeight), s.levels[i].height) << i;
            EXPECT_EQ(int(level->m_uiResultWidth), s.levels[i].resultWidth) << i;
            EXPECT_EQ(int(level->m_uiResultHeight), s.levels[i].resultHeight) << i;
            EXPECT_EQ(level->m_iApertureDiameterParam, s.levels[i].taps) << i;
        }
        ReleasePipeline();
    }
}

} // namespace
