// Fixture of the frame tests of the whole pipeline on the real device: a pipeline initialised on the test
// device (its output the back buffer, or a surface of the test's own), the scene drawn by filling the
// pipeline's render buffers, and the frame read back from the output as a user sees it.
#pragma once

#include "PipelineTestFixture.h"

#include <ppfx/PfxSceneTypes.h>

#include <string>
#include <vector>

namespace PfxTest {

class PipelineFrameTest : public PipelineTest {
protected:
    void TearDown() override
    {
        if (m_pipeline && m_pipeline->GetInBeginEnd()) m_pipeline->EndPostEffectScene(PPFX::PFXENDSCENE_NOEFFECT, 0);
        ReleasePipeline();
        D3DDevice()->SetRenderTarget(0, BackBuffer());
        for (IDirect3DSurface9* surface : m_surfaces) surface->Release();
        m_surfaces.clear();
        PipelineTest::TearDown();
    }

    // A record of `w` x `h` effect buffers (0: the output's size) with the work and auxiliary scene buffers
    // asked for; the render scene takes the effect size unless given.
    static PPFX::PFX_INITPARAM Param(uint32_t w, uint32_t h, int nEffectBuffers = 0, int nSceneBuffers = 0,
                                     uint32_t sceneW = 0, uint32_t sceneH = 0)
    {
        PPFX::PFX_INITPARAM param;
        param.m_uiEffectBufferWidth = w;
        param.m_uiEffectBufferHeight = h;
        param.m_nAuxiliaryEffectBuffers = nEffectBuffers;
        param.m_nAuxiliaryRenderSceneBuffers = nSceneBuffers;
        param.m_uiRenderSceneWidth = sceneW;
        param.m_uiRenderSceneHeight = sceneH;
        return param;
    }

    // The pipeline on the test device, drawing its frames into `output` (null: render target 0, the back
    // buffer).
    PPFX::CPostEffect& Pipeline(const PPFX::PFX_INITPARAM& param, uint32_t uiFlags = 0, int iGlare = 0,
                                int iDepthOfField = -1, IDirect3DSurface9* output = nullptr)
    {
        return Initialized(param, uiFlags, iGlare, iDepthOfField, output);
    }

    // The final tone map passes the scene through: no glare, a linear curve at exposure 1.
    static void PassThroughToneMap(PPFX::CPostEffect& pipeline)
    {
        ASSERT_EQ(pipeline.SetGlareParameters(0.0f, 0.0f, PPFX::PFXGBP_THRESHOLD, 1.0f), S_OK);
        ASSERT_EQ(pipeline.SetTonemapFunction(PPFX::PFXTM_LINEAR, 1.0f), S_OK);
        ASSERT_EQ(pipeline.SetTonemapExposure(1.0f), S_OK);
    }

    // An application render-target surface (released after the pipeline).
    IDirect3DSurface9* TargetSurface(UINT w, UINT h)
    {
        IDirect3DSurface9* surface = nullptr;
        EXPECT_EQ(
            D3DDevice()->CreateRenderTarget(w, h, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &surface, nullptr),
            D3D_OK);
        if (surface) m_surfaces.push_back(surface);
        return surface;
    }

    IDirect3DSurface9* BackBuffer()
    {
        IDirect3DSurface9* back = nullptr;
        EXPECT_EQ(D3DDevice()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
        if (back) back->Release(); // the swap chain keeps it
        return back;
    }

    // The whole surface (the back buffer by default) as the user sees it.
    PfxRef::Image Output(IDirect3DSurface9* surface = nullptr)
    {
        if (!surface) surface = BackBuffer();
        D3DSURFACE_DESC desc;
        surface->GetDesc(&desc);
        return ReadSurface(D3DDevice(), surface, int(desc.Width), int(desc.Height));
    }

    void Fill(IDirect3DSurface9* surface, D3DCOLOR colour)
    {
        ASSERT_EQ(D3DDevice()->ColorFill(surface, nullptr, colour), D3D_OK);
    }

    // The colour channels of an 8-bit output within 1 LSB of the expected image.
    static void ExpectImage(const PfxRef::Image& actual, PfxRef::Image expected, const std::string& what)
    {
        PfxRef::Quantize(expected, PfxRef::TARGET_UNORM8);
        std::string report;
        EXPECT_TRUE(PfxRef::Compare(actual, expected, PfxRef::TARGET_UNORM8, &report, 3)) << what << ": " << report;
    }

    // A scene with detail everywhere: a checkerboard of 4-texel cells of two colours with a gradient in green
    // and a fixed alpha.
    static PfxRef::Image Pattern(int w, int h, PfxRef::Color a = PfxRef::Color(0.9f, 0.2f, 0.1f, 1.0f),
                                 PfxRef::Color b = PfxRef::Color(0.1f, 0.3f, 0.8f, 1.0f))
    {
        PfxRef::Image image = PfxRef::Image::Checkerboard(w, h, 4, a, b);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) image.at(x, y).g = 0.5f * (image.at(x, y).g + float(x) / float(w - 1));
        return image;
    }

    // The image as a render buffer stores it.
    PfxRef::Image Stored(PfxRef::Image image, PPFX::CRenderTexture* texture)
    {
        PfxRef::Quantize(image, TargetOf(texture->GetFormat()));
        return image;
    }

    std::vector<IDirect3DSurface9*> m_surfaces;
};

} // namespace PfxTest
