// What the end of the scene puts on the screen, read back from the output on the real device: auxiliary
// scene buffers averaged into the scene, the final image blended into what the output held with each blend
// mode and drawn into its tone-map rectangle, the application's own output surface instead of the back
// buffer, a render scene larger than the effect buffers copied down into the HDR buffer (plainly, or with
// the blur factor of a factor texture in alpha), and the glare of each kind of glare shape.
#include "PipelineFrameFixture.h"

#include <cmath>
#include <functional>

using namespace PPFX;
using PfxTest::Capture;

namespace {

class PfxEndSceneOutput : public PfxTest::PipelineFrameTest {
protected:
    static constexpr int W = 128, H = 128;

    // The output surface of the scene's size and the pipeline drawing into it.
    CPostEffect& Frame(const PFX_INITPARAM& param, uint32_t uiFlags = 0, int iDepthOfField = -1)
    {
        if (!m_output) m_output = TargetSurface(W, H);
        CPostEffect& pipeline = Pipeline(param, uiFlags, 0, iDepthOfField, m_output);
        PassThroughToneMap(pipeline);
        return pipeline;
    }

    // Fills a buffer of the pipeline's render buffer array with the image (as the buffer stores it).
    PfxRef::Image Draw(CPostEffect& pipeline, uint32_t uiIndex, const PfxRef::Image& image)
    {
        CRenderTexture* texture = pipeline.GetRenderBuffer()->GetTexture(uiIndex);
        EXPECT_NE(texture, nullptr);
        if (!texture) return image;
        const PfxRef::Image stored = Stored(image, texture);
        Upload(texture, stored);
        return stored;
    }

    static PfxRef::Color Rgb(D3DCOLOR c)
    {
        return PfxRef::Color(((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f, 1.0f);
    }

    IDirect3DSurface9* m_output = nullptr;
};

TEST_F(PfxEndSceneOutput, AuxiliaryBuffersAreAveragedIntoTheScene)
{
    // The scene drawn into auxiliary buffer 0 of three; each buffer and the main scene buffer hold their own
    // picture. The count asks how many auxiliary buffers, from the first, make the frame: their mean; 0 keeps
    // the main buffer; a count beyond the buffers takes them all.
    const PfxRef::Color colours[4][2] = {
        {{0.9f, 0.1f, 0.1f, 1.0f}, {0.1f, 0.1f, 0.9f, 1.0f}}, // the main scene buffer
        {{0.8f, 0.8f, 0.2f, 1.0f}, {0.2f, 0.6f, 0.2f, 1.0f}},
        {{0.1f, 0.9f, 0.9f, 1.0f}, {0.5f, 0.0f, 0.5f, 1.0f}},
        {{0.3f, 0.3f, 0.3f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}},
    };
    const struct {
        int32_t count;
        int used; // auxiliary buffers averaged; 0: the main buffer is shown
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {7, 3}};
    for (const auto& c : cases) {
        const std::string what = "count " + std::to_string(c.count);
        CPostEffect& pipeline = Frame(Param(W, H, 0, 3));
        ASSERT_EQ(pipeline.BeginPostEffectScene(0, nullptr, 1.0f, 0, 0), S_OK) << what;
        ASSERT_EQ(pipeline.GetCurrentAuxiliaryRenderSceneIndex(), 0) << what;
        std::vector<PfxRef::Image> drawn;
        for (int i = 0; i < 4; ++i) {
            const uint32_t index = i == 0 ? pipeline.GetBufferIndex_RenderScene()
                                          : pipeline.GetBufferIndex_RenderSceneAuxiliary() + uint32_t(i - 1);
            drawn.push_back(Draw(pipeline, index, Pattern(W, H, colours[i][0], colours[i][1])));
        }
        EXPECT_EQ(pipeline.EndPostEffectScene(0, c.count), S_OK) << what << Capture::text();
        if (c.used > 0) {
            EXPECT_EQ(pipeline.GetBufferIndex_CurrentRenderScene(), pipeline.GetBufferIndex_RenderScene()) << what;
        }
        PfxRef::Image expected = drawn[0];
        if (c.used > 0) {
            for (size_t p = 0; p < expected.pixels.size(); ++p) {
                PfxRef::Color sum(0.0f);
                for (int i = 1; i <= c.used; ++i) sum = sum + drawn[size_t(i)].pixels[p];
                expected.pixels[p] = sum * (1.0f / float(c.used));
            }
            expected = Stored(expected, pipeline.GetRenderSceneTexture());
        }
        ExpectImage(Output(m_output), expected, what);
    }
}

TEST_F(PfxEndSceneOutput, FinalImageBlendsIntoTheOutputByTheBlendMode)
{
    // The output holds a colour D before the frame; the scene S (its alpha growing from left to right, which
    // the default tone-map colour passes on as the image's alpha) reaches it through each blend mode. The
    // constant of the constant-colour mode is the device wrapper's blend factor.
    const D3DCOLOR before = D3DCOLOR_XRGB(102, 51, 153);
    const PfxRef::Color D = Rgb(before);
    const VECTORT4<float> factor(0.5f, 0.25f, 1.0f, 1.0f);
    const PfxRef::Color K(127.0f / 255.0f, 63.0f / 255.0f, 1.0f, 1.0f); // the factor as the device stores it
    const struct {
        int32_t mode;
        std::function<PfxRef::Color(const PfxRef::Color&)> blend;
    } cases[] = {
        {PFXBM_DISABLE, [&](const PfxRef::Color& s) { return s; }},
        {PFXBM_SRCALPHA_INVSRCALPHA, [&](const PfxRef::Color& s) { return s * s.a + D * (1.0f - s.a); }},
        {PFXBM_ONE_ONE, [&](const PfxRef::Color& s) { return s + D; }},
        {PFXBM_ONE_INVSRCCOLOR, [&](const PfxRef::Color& s) { return s + D * (PfxRef::Color(1.0f) - s); }},
        {PFXBM_ONE_CONSTCOLOR, [&](const PfxRef::Color& s) { return s + D * K; }},
    };
    for (const auto& c : cases) {
        const std::string what = "blend mode " + std::to_string(c.mode);
        CPostEffect& pipeline = Frame(Param(W, H));
        ASSERT_EQ(pipeline.SetTonemapBlendMode(c.mode), S_OK) << what;
        pipeline.GetGPUDevice()->SetStateModeParameters(&factor);
        Fill(m_output, before);
        ASSERT_EQ(pipeline.BeginPostEffectScene(0, nullptr, 1.0f, 0, -1), S_OK) << what;
        PfxRef::Image scene = Pattern(W, H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) scene.at(x, y).a = float(x) / float(W - 1);
        scene = Draw(pipeline, pipeline.GetBufferIndex_RenderScene(), scene);
        EXPECT_EQ(pipeline.EndPostEffectScene(0, 0), S_OK) << what << Capture::text();
        PfxRef::Image expected(W, H);
        for (size_t p = 0; p < expected.pixels.size(); ++p) {
            expected.pixels[p] = c.blend(scene.pixels[p]);
            for (int i = 0; i < 3; ++i) expected.pixels[p][i] = std::min(expected.pixels[p][i], 1.0f);
        }
        ExpectImage(Output(m_output), expected, what);
    }
}

TEST_F(PfxEndSceneOutput, FrameFillsTheToneMapRectangle)
{
    // The tone-map rectangle, as fractions of the output (width, height, x, y), receives the whole scene;
    // the rest of the output keeps what it held.
    const D3DCOLOR before = D3DCOLOR_XRGB(20, 40, 60);
    const struct {
        float w, h, x, y;
    } cases[] = {
        {1.0f, 1.0f, 0.0f, 0.0f},   // the whole output
        {0.5f, 0.5f, 0.25f, 0.25f}, // the middle quarter
        {0.5f, 1.0f, 0.5f, 0.0f},   // the right half
    };
    for (const auto& c : cases) {
        const std::string what = "rectangle " + std::to_string(c.w) + " " + std::to_string(c.h) + " at " +
            std::to_string(c.x) + " " + std::to_string(c.y);
        CPostEffect& pipeline = Frame(Param(W, H));
        ASSERT_EQ(pipeline.SetTonemapViewportScale(c.w, c.h, c.x, c.y), S_OK) << what;
        Fill(m_output, before);
        ASSERT_EQ(pipeline.BeginPostEffectScene(0, nullptr, 1.0f, 0, -1), S_OK) << what;
        const PfxRef::Image scene = Draw(pipeline, pipeline.GetBufferIndex_RenderScene(), Pattern(W, H));
        EXPECT_EQ(pipeline.EndPostEffectScene(0, 0), S_OK) << what << Capture::text();
        const PfxRef::Image background(W, H, Rgb(before));
        const PfxRef::Sampler linear{PfxRef::FILTER_LINEAR, PfxRef::ADDRESS_CLAMP, PfxRef::Color(0.0f)};
        const PfxRef::Image expected = PfxRef::DrawQuad(
            W, H, {c.x * W, c.y * H, c.w * W, c.h * H}, {0.0f, 0.0f, 1.0f, 1.0f},
            [&](float u, float v) { return PfxRef::Sample(scene, linear, u, v); }, &background);
        ExpectImage(Output(m_output), expected, what);
    }
}

TEST_F(PfxEndSceneOutput, FrameGoesToTheApplicationsSurface)
{
    // The application's own surface, named in the device record or bound as render target 0 when the pipeline
    // is made, receives the frame; the back buffer keeps what it held. Without an effect buffer size the
    // buffers take the surface's size. After a frame that saves the device state, render target 0 is the
    // application's surface again.
    const struct {
        const char* what;
        bool named;
    } cases[] = {{"named in the device record", true}, {"render target 0 at initialisation", false}};
    for (const auto& c : cases) {
        IDirect3DSurface9* mine = TargetSurface(256, 192);
        Fill(BackBuffer(), D3DCOLOR_XRGB(7, 8, 9));
        Fill(mine, D3DCOLOR_XRGB(200, 0, 200));
        if (!c.named) {
            ASSERT_EQ(D3DDevice()->SetRenderTarget(0, mine), D3D_OK);
        }
        CPostEffect& pipeline = Pipeline(Param(0, 0), 0, 0, -1, c.named ? mine : nullptr);
        if (!c.named) {
            ASSERT_EQ(D3DDevice()->SetRenderTarget(0, BackBuffer()), D3D_OK);
        }
        PassThroughToneMap(pipeline);
        CRenderTexture* sceneTexture = pipeline.GetRenderSceneTexture();
        ASSERT_NE(sceneTexture, nullptr);
        EXPECT_EQ(sceneTexture->GetWidth(), 256u) << c.what;
        EXPECT_EQ(sceneTexture->GetHeight(), 192u) << c.what;
        ASSERT_EQ(pipeline.BeginPostEffectScene(0, nullptr, 1.0f, 0, -1), S_OK) << c.what;
        const PfxRef::Image scene = Draw(pipeline, pipeline.GetBufferIndex_RenderScene(), Pattern(256, 192));
        EXPECT_EQ(pipeline.EndPostEffectScene(PFXENDSCENE_DEVICESTATE, 0), S_OK) << c.what << Capture::text();
        ExpectImage(Output(mine), scene, c.what);
        EXPECT_EQ(ReadPixel(BackBuffer(), 10, 10) & 0xFFFFFF, 0x070809u) << c.what;
        IDirect3DSurface9* target = nullptr;
        ASSERT_EQ(D3DDevice()->GetRenderTarget(0, &target), D3D_OK);
        EXPECT_EQ(target, mine) << c.what;
        target->Release();
        ASSERT_EQ(pipeline.Uninitialize(nullptr), S_OK);
        m_pipeline.reset();
        ASSERT_EQ(D3DDevice()->SetRenderTarget(0, BackBuffer()), D3D_OK);
    }
}

TEST_F(PfxEndSceneOutput, LargerSceneIsCopiedDownIntoTheHdrBuffer)
{
    // A 256 x 256 scene over 128 x 128 effect buffers: even without any effect the chain cannot read the
    // scene directly; the scene is copied down into the HDR buffer (each texel there the mean of the four
    // scene texels it covers) and the frame is made from that.
    CPostEffect& pipeline = Frame(Param(W, H, 0, 0, 2 * W, 2 * H));
    ASSERT_EQ(pipeline.GetRenderSceneTexture()->GetWidth(), uint32_t(2 * W));
    ASSERT_EQ(pipeline.GetRenderSceneHdrTexture()->GetWidth(), uint32_t(W));
    ASSERT_EQ(pipeline.BeginPostEffectScene(0, nullptr, 1.0f, 0, -1), S_OK);
    // Detail at every texel: a one-texel blue chequer over red and green ramps.
    PfxRef::Image scene(2 * W, 2 * H);
    for (int y = 0; y < 2 * H; ++y)
        for (int x = 0; x < 2 * W; ++x)
            scene.at(x, y) = PfxRef::Color(float(x) / float(2 * W - 1), float(y) / float(2 * H - 1),
                                           ((x + y) % 2) ? 0.8f : 0.2f, 1.0f);
    scene = Draw(pipeline, pipeline.GetBufferIndex_RenderScene(), scene);
    EXPECT_EQ(pipeline.EndPostEffectScene(0, 0), S_OK) << Capture::text();
    EXPECT_FALSE(pipeline.GetDirectlyApplyEffectFromRenderScene());
    EXPECT_EQ(pipeline.GetBufferIndex_TonemapSource(), pipeline.GetBufferIndex_RenderSceneHdr());
    PfxRef::Image expected(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            expected.at(x, y) = (scene.at(2 * x, 2 * y) + scene.at(2 * x + 1, 2 * y) + scene.at(2 * x, 2 * y + 1) +
                                 scene.at(2 * x + 1, 2 * y + 1)) *
                0.25f;
    CRenderTexture* hdr = pipeline.GetRenderSceneHdrTexture();
    std::string report;
    PfxRef::Image stored = Stored(expected, hdr);
    EXPECT_TRUE(PfxRef::Compare(ReadBack(hdr), stored, TargetOf(hdr->GetFormat()), &report, 3)) << report;
    ExpectImage(Output(m_output), stored, "frame");
}

TEST_F(PfxEndSceneOutput, LargerSceneCopyCarriesTheFactorTexturesBlurFactor)
{
    // With the blur factor in a texture of the application (red channel, already the effect's factor), the
    // copy down into the HDR buffer writes the factor into its alpha beside the scene's colour; the frame is
    // still the scene. The scene is constant over each 2 x 2 block, so the copy's sampling does not matter.
    CPostEffect& pipeline = Frame(Param(W, H, 0, 0, 2 * W, 2 * H), PFXINIT_DEPTHFACTORSOURCETEXTURE, 0);
    pipeline.SetDepthOfFieldEnable(false);
    // The application's texture, made on the pipeline's device wrapper.
    struct Texture {
        CRenderTexture* p = CRenderTexture::Create(__FILE__, __LINE__, "factor");
        ~Texture() { p->Release(); }
    } held;
    CRenderTexture* factorTexture = held.p;
    ASSERT_EQ(factorTexture->Initialize(W, H, GPUFMT_A16B16G16R16F), S_OK);
    ASSERT_EQ(factorTexture->InitializeDevice(pipeline.GetGPUDevice()), S_OK);
    PfxRef::Image factor(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) factor.at(x, y) = PfxRef::Color(float(x + y) / float(W + H - 2), 0.7f, 0.1f, 0.3f);
    factor = Stored(factor, factorTexture);
    Upload(factorTexture, factor);
    ASSERT_EQ(
        pipeline.SetDepthFactorSource(PFXDFSRC_R, factorTexture->GetGPUTexture(), PFXDFFMT_EFFECTFACTOR_OPTIMIZED),
        S_OK);
    ASSERT_TRUE(pipeline.IsDepthOfFieldFactorSourceUserTexture());
    ASSERT_EQ(pipeline.BeginPostEffectScene(0, nullptr, 1.0f, 0, -1), S_OK);
    PfxRef::Image blocks = Pattern(W, H);
    PfxRef::Image scene(2 * W, 2 * H);
    for (int y = 0; y < 2 * H; ++y)
        for (int x = 0; x < 2 * W; ++x) scene.at(x, y) = blocks.at(x / 2, y / 2);
    scene = Draw(pipeline, pipeline.GetBufferIndex_RenderScene(), scene);
    EXPECT_EQ(pipeline.EndPostEffectScene(0, 0), S_OK) << Capture::text();
    EXPECT_EQ(pipeline.GetBufferIndex_TonemapSource(), pipeline.GetBufferIndex_RenderSceneHdr());
    PfxRef::Image expected(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            expected.at(x, y) = scene.at(2 * x, 2 * y);
            expected.at(x, y).a = factor.at(x, y).r;
        }
    CRenderTexture* hdr = pipeline.GetRenderSceneHdrTexture();
    std::string report;
    const PfxRef::Image stored = Stored(expected, hdr);
    EXPECT_TRUE(PfxRef::Compare(ReadBack(hdr), stored, TargetOf(hdr->GetFormat()), &report, 4)) << report;
    ExpectImage(Output(m_output), stored, "frame");
    EXPECT_EQ(pipeline.SetDepthFactorSource(PFXDFSRC_AUTO, nullptr, PFXDFFMT_AUTO), S_OK);
}

TEST_F(PfxEndSceneOutput, GlareOfEachShapeKind)
{
    // A bright patch on a dark scene. A library shape adds its glare around the patch; the application's
    // own definition (the pipeline's user record, all zero until the application gives values) runs the
    // glare with no light to add, so the frame is the scene; no shape draws no glare.
    const struct {
        const char* what;
        int32_t shape;
        bool runs;
        bool brightens;
    } cases[] = {
        {"library shape", PFXGS_BLOOM, true, true},
        {"application's definition", PFXGS_USERDEFINED, true, false},
        {"no shape", PFXGS_DISABLE, false, false},
    };
    for (const auto& c : cases) {
        CPostEffect& pipeline = Frame(Param(W, H));
        ASSERT_EQ(pipeline.SetGlareParameters(1.0f, 0.5f, PFXGBP_THRESHOLD, 1.0f), S_OK);
        ASSERT_EQ(pipeline.SetGlareShape(c.shape), S_OK);
        ASSERT_EQ(pipeline.BeginPostEffectScene(0, nullptr, 1.0f, 0, -1), S_OK) << c.what;
        PfxRef::Image scene(W, H, PfxRef::Color(0.05f, 0.05f, 0.05f, 1.0f));
        for (int y = 56; y < 72; ++y)
            for (int x = 56; x < 72; ++x) scene.at(x, y) = PfxRef::Color(8.0f, 8.0f, 6.0f, 1.0f);
        scene = Draw(pipeline, pipeline.GetBufferIndex_RenderScene(), scene);
        PfxTest::LevelGuard levels;
        gPfxTraceLevel = 2;
        Capture::clear();
        EXPECT_EQ(pipeline.EndPostEffectScene(0, 0), S_OK) << c.what << Capture::text();
        gPfxTraceLevel = 0;
        EXPECT_EQ(Capture::text().find("CRenderGlare::GenerateGlare()") != std::string::npos, c.runs) << c.what;
        EXPECT_TRUE(Capture::asserts().empty()) << c.what << Capture::text();
        const PfxRef::Image frame = Output(m_output);
        PfxRef::Image plain = scene;
        for (PfxRef::Color& p : plain.pixels)
            for (int i = 0; i < 3; ++i) p[i] = std::min(p[i], 1.0f);
        if (c.brightens) {
            // Beside the patch the glare lifts the dark scene above its 0.05.
            float lift = 0.0f;
            for (int x = 40; x < 56; ++x) lift = std::max(lift, frame.at(x, 64).r - plain.at(x, 64).r);
            EXPECT_GT(lift, 0.03f) << c.what;
        } else {
            ExpectImage(frame, plain, c.what);
        }
    }
}

} // namespace
