// The end of the post-effect scene as the device sees it: the pipeline runs on a device wrapped by the
// Direct3D 9 seam with its call log on. Each draw of the log is told apart by the techniques whose pixel
// shader was bound for it (looked up in the pipeline's shader set) and by the buffers it reads and writes.
#include "gpu/TextureTestFixture.h"
#include "gpu/gpuclassutil.h"
#include "gpu/gpurenderglare.h"
#include "gpu/gpurendertexturearray.h"
#include "gpu/gputextureluminance.h"
#include "gpu/gputextureutil.h"
#include "ppfxposteffect.h"

#include <ppfx/PfxSceneTypes.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace PPFX;
using PfxTest::Capture;

namespace {

// One step of the log as the tests read it: a draw (the techniques of its pixel shader, the buffer drawn
// into and the buffers bound as textures), or one of the calls around the chain.
struct Step {
    std::string call; // "draw", "capture", "apply", "depth-stencil" or "render-target"
    std::string techniques;
    std::string target;
    std::vector<std::string> sources;

    bool Reads(const std::string& name) const
    {
        for (const std::string& s : sources)
            if (s == name) return true;
        return false;
    }
    bool Uses(const char* technique) const { return techniques.find(technique) != std::string::npos; }
    std::string Text() const
    {
        std::string text = call + " " + techniques + " -> " + target + " <-";
        for (const std::string& s : sources) text += " " + s;
        return text;
    }
};

class PfxEndSceneDevice : public PfxTest::TextureTest {
protected:
    void SetUp() override
    {
        PfxTest::TextureTest::SetUp();
        m_seam.reset(new VeskTest::D3D9Seam(D3DDevice()));
    }
    void TearDown() override
    {
        DropFactor();
        if (m_pipeline) {
            EXPECT_EQ(m_pipeline->Uninitialize(nullptr), S_OK);
            m_pipeline.reset();
        }
        m_seam.reset();
        PfxTest::TextureTest::TearDown();
    }

    // A pipeline on the wrapped device; with bRenderToSelf the device wrapper answers that it can render into
    // the texture it samples (this device cannot), which the pipeline keeps through a second initialisation.
    CPostEffect& Pipeline(uint32_t uiFlags, int nAuxiliaryScenes, bool bRenderToSelf = false)
    {
        PFX_INITPARAM param;
        param.m_uiEffectBufferWidth = 128;
        param.m_uiEffectBufferHeight = 128;
        param.m_nAuxiliaryRenderSceneBuffers = nAuxiliaryScenes;
        if (m_pipeline) {
            EXPECT_EQ(m_pipeline->Uninitialize(nullptr), S_OK);
        }
        m_names.clear();
        m_bufferNames.clear();
        m_pipeline.reset(new CPostEffect());
        PFX_DEVICEPARAM device = {m_seam->device(), nullptr};
        EXPECT_EQ(m_pipeline->Initialize(&device, 0, 0, uiFlags, &param), S_OK) << Capture::text();
        if (bRenderToSelf) {
            m_pipeline->GetGPUDevice()->m_bSupported_DirectoryRenderToSelfTexture = true;
            EXPECT_EQ(m_pipeline->Initialize(&device, 0, 0, uiFlags, &param), S_OK) << Capture::text();
        }
        Capture::clear();
        NameBuffers();
        return *m_pipeline;
    }

    // Depth of field by f-number with its blur factor in the green of a texture of the test, the airy disc,
    // a Gaussian blur and the lens distortion on.
    void EnableLensEffects(CPostEffect& pipeline)
    {
        m_factor = CRenderTexture::Create(__FILE__, __LINE__, "factor");
        ASSERT_EQ(m_factor->Initialize(128, 128, GPUFMT_A16B16G16R16F), S_OK);
        ASSERT_EQ(m_factor->InitializeDevice(pipeline.GetGPUDevice()), S_OK);
        Name(m_factor, "factor");
        ASSERT_EQ(pipeline.SetDepthFactorSource(PFXDFSRC_G, m_factor->GetGPUTexture(), PFXDFFMT_EFFECTFACTOR_OPTIMIZED),
                  S_OK);
        ASSERT_EQ(pipeline.SetRenderScenePerspective(1.0f, 100.0f, 0.8f), S_OK);
        ASSERT_EQ(pipeline.SetDepthOfFieldByFnumber(5.0f, 1.4f, 0.024f), S_OK);
        ASSERT_EQ(pipeline.SetDepthOfFieldEnable(true), S_OK);
        ASSERT_EQ(pipeline.SetApertureAiryDiscEnable(true), S_OK);
        ASSERT_EQ(pipeline.SetApertureAiryDiscParameters(2e-4f, false, false), S_OK); // a disc a pixel wide
        const VECTORT4<float> radius(2.0f);
        ASSERT_EQ(pipeline.SetGaussianBlurEnable(true), S_OK);
        ASSERT_EQ(pipeline.SetGaussianBlurParameters(&radius, 0.0f), S_OK);
        ASSERT_EQ(pipeline.SetLensDistortionEnable(true), S_OK);
        ASSERT_EQ(pipeline.SetLensDistortionSceneFieldOfView(0.2f), S_OK);
    }

    // The pipeline lets go of the blur-factor texture, then the test.
    void DropFactor()
    {
        if (!m_factor) return;
        EXPECT_EQ(m_pipeline->SetDepthFactorSource(PFXDFSRC_A, nullptr, PFXDFFMT_EFFECTFACTOR_OPTIMIZED), S_OK);
        m_factor->Release();
        m_factor = nullptr;
    }

    // One scene end with the log on (the scene begun before it); the steps it sent to the device.
    std::vector<Step> LoggedSceneEnd(CPostEffect& pipeline, uint32_t uiFlags, int32_t iAuxiliaryCount)
    {
        EXPECT_EQ(pipeline.BeginPostEffectScene(1, nullptr, 1.0f, 0, -1), S_OK);
        m_seam->resetCalls();
        m_seam->logCalls = true;
        EXPECT_EQ(pipeline.EndPostEffectScene(uiFlags, iAuxiliaryCount), S_OK) << Capture::text();
        m_seam->logCalls = false;
        return Steps();
    }

    std::string BufferName(uint32_t index) const
    {
        auto found = m_bufferNames.find(index);
        return found == m_bufferNames.end() ? "?" : found->second;
    }

    std::unique_ptr<VeskTest::D3D9Seam> m_seam;
    std::unique_ptr<CPostEffect> m_pipeline;
    CRenderTexture* m_factor = nullptr;

private:
    void Name(const void* object, const std::string& name)
    {
        if (object && !m_names.count(object)) m_names[object] = name;
    }
    void Name(CRenderTexture* texture, const std::string& name)
    {
        if (!texture || !texture->GetGPUTexture()) return;
        Name(texture->GetGPUTexture()->GetD3DBaseTexture(), name);
        if (texture->GetGPUSurface()) Name(texture->GetGPUSurface()->GetD3DSurface(), name);
    }
    void Name(CTextureLuminanceManage* manager, const std::string& name)
    {
        if (!manager) return;
        Name(manager->GetSourceTexture(), name);
        if (CTextureLuminance* query = manager->GetQueryLuminance()) {
            Name(query->GetAnalyzeTexture(), name);
            Name(query->GetLuminanceTexture(), name);
            for (int i = 0; query->GetResizeWork(i); ++i) Name(query->GetResizeWork(i), name);
        }
    }

    // The effect ring (H, the HDR scene buffer, then W0, W1, ... the effect work buffers), the scene and
    // its first auxiliary buffer, the measurements' textures, the feedback buffers, the glare's result,
    // the output and the default depth-stencil surface.
    void NameBuffers()
    {
        CPostEffect& pipeline = *m_pipeline;
        CRenderTextureArray* buffers = pipeline.GetRenderBuffer();
        const uint32_t H = pipeline.GetBufferIndex_RenderSceneHdr();
        const uint32_t W = pipeline.GetBufferIndex_EffectBufferAuxiliary();
        m_bufferNames[H] = "H";
        for (int i = 0; i < pipeline.GetNumEffectBufferAuxiliary(); ++i)
            m_bufferNames[W + uint32_t(i)] = "W" + std::to_string(i);
        for (const auto& b : m_bufferNames) Name(buffers->GetTexture(int(b.first)), b.second);
        Name(buffers->GetTexture(int(pipeline.GetBufferIndex_RenderScene())), "scene");
        Name(buffers->GetTexture(int(pipeline.GetBufferIndex_RenderSceneAuxiliary())), "aux");
        Name(pipeline.GetAutoExposureParam(0)->m_pQuerySceneLuminance, "exposure");
        Name(pipeline.GetAutoFocusParam(0)->m_pQuerySceneDepth, "focus");
        for (int i = 0; i < 2; ++i) Name(pipeline.GetFeedbackTexture(0, i), "feedback");
        Name(pipeline.GetFeedbackTonemapTexturePooled(), "feedback");
        Name(pipeline.GetTonemapConvolutionTexture(), "tone-mapped");
        Name(pipeline.GetRenderGlare()->GetGlareResult(), "glare");
        IDirect3DSurface9* surface = nullptr;
        D3DDevice()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface);
        Name(surface, "out");
        surface->Release();
        D3DDevice()->GetDepthStencilSurface(&surface);
        Name(surface, "depth");
        surface->Release();
    }

    std::string NameOf(const void* object) const
    {
        if (!object) return "-";
        auto found = m_names.find(object);
        return found == m_names.end() ? "?" : found->second;
    }

    // The names of the shared effect's techniques whose pixel shader is `shader`.
    std::string TechniquesOf(const void* shader) const
    {
        CTextureUtil* util = CSingleTextureUtil::GetInstance();
        IGPUEffect* effect = util ? util->GetEffect() : nullptr;
        GPUFX_EFFECT_DESC desc = {};
        if (!shader || !effect || effect->GetDesc(&desc) != S_OK) return "";
        std::string names;
        for (uint32_t h = 1; h <= desc.Techniques; ++h)
            if (effect->GetFragmentProgram(h) == shader) names += std::string(effect->GetTechniqueName(h)) + " ";
        return names;
    }

    std::vector<Step> Steps() const
    {
        std::vector<Step> steps;
        const void* target = nullptr;
        const void* shader = nullptr;
        std::map<DWORD, const void*> textures;
        for (const VeskTest::D3D9Seam::LoggedCall& c : m_seam->callLog) {
            const std::string call = c.call;
            if (call == "IDirect3DDevice9::SetRenderTarget" && c.index == 0) {
                target = c.object;
                steps.push_back({"render-target", "", NameOf(c.object), {}});
            } else if (call == "IDirect3DDevice9::SetPixelShader") {
                shader = c.object;
            } else if (call == "IDirect3DDevice9::SetTexture") {
                textures[c.index] = c.object;
            } else if (call.find("::Draw") != std::string::npos) {
                Step step{"draw", TechniquesOf(shader), NameOf(target), {}};
                for (const auto& t : textures)
                    if (t.second) step.sources.push_back(NameOf(t.second));
                steps.push_back(step);
            } else if (call == "IDirect3DDevice9::SetDepthStencilSurface") {
                steps.push_back({"depth-stencil", "", NameOf(c.object), {}});
            } else if (call == "IDirect3DStateBlock9::Capture") {
                steps.push_back({"capture", "", "", {}});
            } else if (call == "IDirect3DStateBlock9::Apply") {
                steps.push_back({"apply", "", "", {}});
            }
        }
        return steps;
    }

    std::map<const void*, std::string> m_names;
    std::map<uint32_t, std::string> m_bufferNames;
};

// A buffer of the effect ring: H or a work buffer.
bool InRing(const std::string& name)
{
    return name == "H" || (name.size() == 2 && name[0] == 'W');
}

// The stages in the order they reach the device: which stage a step belongs to is decided by the first stage,
// at or after the one reached so far, that owns it; a step no stage from there on owns is out of order.
struct Stage {
    const char* name;
    std::function<bool(const Step&)> owns;
};

std::string Order(const std::vector<Stage>& stages, const std::vector<Step>& steps, std::vector<std::string>* seen)
{
    std::string errors;
    size_t at = 0;
    for (const Step& step : steps) {
        size_t j = at;
        while (j < stages.size() && !stages[j].owns(step)) ++j;
        if (j == stages.size()) {
            errors += "after " + std::string(stages[at].name) + ": " + step.Text() + "\n";
            continue;
        }
        if (seen->empty() || j != at) seen->push_back(stages[j].name);
        at = j;
    }
    return errors;
}

TEST_F(PfxEndSceneDevice, StagesReachTheDeviceInTheChainOrder)
{
    // Every stage this device can run, with the camera motion blur once before the depth of field (its depth
    // falloff needs the blur factor) and once after it, and once with the tone-map resample pass in place of
    // the feedback. The auto focus measures once in a cycle of frames: the
    // frame logged is the first in which it does. With the depth of field on it measures as the depth of field
    // begins. (The depth resolve sends nothing to a device without depth textures.)
    const struct {
        const char* what;
        bool before;
        bool feedback;
    } cases[] = {{"motion blur before the depth of field", true, true},
                 {"motion blur after the depth of field", false, true},
                 {"tone-map resample pass", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CPostEffect& pipeline = Pipeline(PFXINIT_LENSDISTORTION | PFXINIT_EFFECTWORKBUFFERS2 |
                                             (c.feedback ? uint32_t(PFXINIT_FEEDBACK) : 0u) |
                                             PFXINIT_RENDERSCENEANOTHERTEXTURE | PFXINIT_DEPTHFACTORSOURCETEXTURE,
                                         1);
        EnableLensEffects(pipeline);
        ASSERT_EQ(pipeline.SetGlareParameters(1.0f, 0.5f, PFXGBP_THRESHOLD, 1.0f), S_OK);
        ASSERT_EQ(pipeline.SetAutoExposureEnable(PFXVIEW_ALL, true), S_OK);
        ASSERT_EQ(pipeline.SetAutoFocusEnable(PFXVIEW_ALL, true), S_OK);
        if (c.feedback) {
            ASSERT_EQ(pipeline.SetFeedbackEnable(true), S_OK);
        }
        ASSERT_EQ(pipeline.SetMotionBlurEnable(true), S_OK);
        ASSERT_EQ(pipeline.SetMotionBlurMode(PFXMB_CAMERA_ROTATION_PERSPECTIVE), S_OK);
        if (c.before) {
            ASSERT_EQ(pipeline.SetMotionBlurCameraFalloff(2.0f, 50.0f), S_OK);
        }
        const MATRIXT44<float> identity(EPFX_IDENTITY_TAG);
        MATRIXT44<float> turned(EPFX_IDENTITY_TAG); // turned by 0.1 radian about y
        turned(0, 0) = turned(2, 2) = std::cos(0.1f);
        turned(0, 2) = -std::sin(0.1f);
        turned(2, 0) = std::sin(0.1f);
        ASSERT_EQ(pipeline.SetCameraMatrices(&identity, &turned), S_OK);

        std::vector<Step> steps;
        auto measuresFocus = [&] {
            for (const Step& s : steps)
                if (s.target == "focus") return true;
            return false;
        };
        for (int frame = 0; frame < 40 && !measuresFocus(); ++frame)
            steps = LoggedSceneEnd(pipeline, PFXENDSCENE_DEVICESTATE, 1);
        ASSERT_TRUE(measuresFocus());
        ASSERT_TRUE(pipeline.GetEnabledInternalMotionBlurCamera());
        ASSERT_EQ(pipeline.GetMotionBlurCameraBeforeDepthOfField(), c.before);
        ASSERT_TRUE(pipeline.GetEnabledDepthOfFieldThisFrame());
        ASSERT_TRUE(pipeline.IsApertureAiryDiscActive());
        ASSERT_TRUE(c.feedback || pipeline.GetEffectiveTonemapResampleFilterPassEnable());
        const std::string toneMapped = c.feedback ? "feedback" : "tone-mapped";

        // Only the calls that mark a stage: the draws, the state block and the default depth-stencil
        // surface and output bound again.
        std::vector<Step> marks;
        for (const Step& s : steps)
            if (s.call == "draw" || s.call == "capture" || s.call == "apply" ||
                (s.call == "depth-stencil" && s.target == "depth") || (s.call == "render-target" && s.target == "out"))
                marks.push_back(s);
        const std::string airySource = BufferName(pipeline.GetBufferIndex_AiryDiscSource());
        const std::string airyWork = BufferName(pipeline.GetBufferIndex_AiryDiscWork());
        const std::string airyResult = BufferName(pipeline.GetBufferIndex_AiryDiscResult());
        const std::string gaussSource = BufferName(pipeline.GetBufferIndex_GaussianBlurSource());
        const std::string gaussWork = BufferName(pipeline.GetBufferIndex_GaussianBlurWork());
        const std::string gaussResult = BufferName(pipeline.GetBufferIndex_GaussianBlurResult());
        auto readsRing = [&](const Step& s) {
            for (const std::string& n : s.sources)
                if (InRing(n)) return true;
            return false;
        };
        auto radiusBlur = [](const std::string& source, const std::string& work, const std::string& result) {
            return [=](const Step& s) {
                return s.call == "draw" && s.Uses("tech_Mad") &&
                    ((s.target == work && s.Reads(source)) || (s.target == result && s.Reads(work)));
            };
        };
        auto draws = [](std::function<bool(const Step&)> f) {
            return [f](const Step& s) { return s.call == "draw" && f(s); };
        };
        const Stage motionBlur = {"camera motion blur", draws([](const Step& s) { return s.Uses("MotionBlur"); })};
        std::vector<Stage> stages = {
            {"device state captured", [](const Step& s) { return s.call == "capture"; }},
            {"auxiliary blend", draws([](const Step& s) { return s.target == "scene" && s.Reads("aux"); })},
            {"HDR copy with blur factor",
             draws([](const Step& s) { return s.target == "H" && s.Reads("scene") && s.Reads("factor"); })},
            {"auto focus", draws([](const Step& s) { return s.target == "focus" || s.Reads("focus"); })},
            {"depth of field",
             draws([&](const Step& s) { return s.Uses("DepthOfField") || (s.target == "?" && readsRing(s)); })},
            {"airy disc", radiusBlur(airySource, airyWork, airyResult)},
            {"Gaussian blur", radiusBlur(gaussSource, gaussWork, gaussResult)},
            {"lens distortion", draws([](const Step& s) { return s.Uses("LensDistortion"); })},
            {"glare", draws([&](const Step& s) {
                 return s.Uses("BrightPass") || s.target == "glare" || s.Reads("glare") ||
                     (s.target == "?" && (s.Reads("?") || readsRing(s)));
             })},
            {"auto exposure", draws([](const Step& s) { return s.target == "exposure" || s.Reads("exposure"); })},
            {c.feedback ? "feedback" : "tone-map resample",
             draws([&](const Step& s) { return s.target == toneMapped; })},
            {"final tone map", [](const Step& s) { return s.target == "out" && s.call != "apply"; }},
            {"depth-stencil rebound", [](const Step& s) { return s.call == "depth-stencil"; }},
            {"device state restored, output bound",
             [](const Step& s) { return s.call == "apply" || s.call == "render-target"; }},
        };
        stages.insert(stages.begin() + (c.before ? 3 : 5), motionBlur);
        std::vector<std::string> seen;
        const std::string errors = Order(stages, marks, &seen);
        EXPECT_EQ(errors, "");
        std::vector<std::string> expected;
        for (const Stage& stage : stages) expected.push_back(stage.name);
        EXPECT_EQ(seen, expected);
        // The feedback or resample pass tone-maps this frame: the last draw shows its result in the output.
        const Step* last = nullptr;
        for (const Step& s : marks)
            if (s.call == "draw") last = &s;
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->target, "out");
        EXPECT_TRUE(last->Reads(toneMapped)) << last->Text();
        DropFactor();
    }
}

TEST_F(PfxEndSceneDevice, BufferPlanWithAndWithoutRenderingIntoTheSampledTexture)
{
    // The HDR scene buffer H and two effect work buffers W0, W1; the scene copied into H with its blur factor,
    // then depth of field, airy disc, Gaussian blur and lens distortion. A device that renders into the
    // texture it samples lets the depth of field write back into its source; the blurs after it then take
    // their source, work and result buffers one step further round the ring.
    const struct {
        const char* what;
        bool renderToSelf;
        std::vector<std::string> chain; // target <- sources of each draw on the ring, up to the lens distortion
        const char* last;               // where the glare and the final tone map read
    } cases[] = {
        {"render to self",
         true,
         {"H<-factor+scene", "?<-H", "H<-H", "W0<-H", "W1<-W0", "H<-W1", "W0<-H", "W1<-W0"},
         "W1"},
        {"a separate result",
         false,
         {"H<-factor+scene", "?<-H", "W0<-H", "W1<-W0", "H<-W1", "W0<-H", "W1<-W0", "H<-W1"},
         "H"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CPostEffect& pipeline = Pipeline(PFXINIT_LENSDISTORTION | PFXINIT_EFFECTWORKBUFFERS2 |
                                             PFXINIT_RENDERSCENEANOTHERTEXTURE | PFXINIT_DEPTHFACTORSOURCETEXTURE,
                                         0, c.renderToSelf);
        ASSERT_EQ(pipeline.GetDepthOfFieldRenderToSelf(), c.renderToSelf);
        ASSERT_EQ(pipeline.GetNumEffectBufferAuxiliary(), 2);
        EnableLensEffects(pipeline);
        const std::vector<Step> steps = LoggedSceneEnd(pipeline, 0, 0);
        std::vector<std::string> chain;
        std::vector<const Step*> after;
        bool lens = false;
        for (const Step& s : steps) {
            if (s.call != "draw") continue;
            bool touches = InRing(s.target);
            std::string text = s.target + "<-";
            for (const std::string& source : s.sources) {
                touches = touches || InRing(source);
                text += (text.back() == '-' ? "" : "+") + source;
            }
            if (!touches) continue;
            if (lens) after.push_back(&s);
            else chain.push_back(text);
            lens = lens || s.Uses("LensDistortion");
        }
        EXPECT_EQ(chain, c.chain);
        // The glare and the final tone map read the lens distortion's result; nothing writes the ring again.
        ASSERT_GE(after.size(), 2u);
        bool toneMap = false;
        for (const Step* s : after) {
            EXPECT_FALSE(InRing(s->target)) << s->Text();
            for (const std::string& source : s->sources) EXPECT_TRUE(!InRing(source) || source == c.last) << s->Text();
            toneMap = toneMap || s->Uses("TonemapHDR");
        }
        EXPECT_TRUE(toneMap);
        DropFactor();
    }
}

} // namespace
