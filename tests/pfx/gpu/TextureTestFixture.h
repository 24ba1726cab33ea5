// Fixture of the texture-pass tests: the GPU fixture plus a device wrapper (real device or one seen through
// the seam), the shared texture utility initialised on it, render textures made, filled and read back, and
// the reset of every process-wide state of the post-effect stages after each test.
#pragma once

#include "GPUTestFixture.h"
#include "PfxCpuReference.h"
#include "PfxSurfaceReadBack.h"
#include "gpu/GPUEffect.h"
#include "gpu/gpuclassutil.h"
#include "gpu/gpurendertexture.h"
#include "gpu/gpurendertexturepool.h"
#include "gpu/gputextureutil.h"

#include <memory>
#include <vector>

namespace PfxTest {

// Every process-wide state of the post-effect stages back to its state at load.
inline void ResetPostEffectState()
{
    while (PPFX::CSingleTextureUtil::GetRefCount() > 0) PPFX::CSingleTextureUtil::Release();
    PPFX::CRenderTexture::ResetStatics();
    PPFX::CTextureUtil::ResetStatics();
    PPFX::CGPUResourceManage::ResetRegistry();
}

class TextureTest : public GpuTest {
protected:
    // A colour of the library's vector type as the processor references take it.
    static PfxRef::Color C(const PPFX::VECTORT4<float>& v) { return PfxRef::Color(v.x, v.y, v.z, v.w); }

    void TearDown() override
    {
        for (DWORD stage = 0; stage < 16; ++stage) D3DDevice()->SetTexture(stage, nullptr);
        for (PPFX::CRenderTexture* texture : m_textures) texture->Release();
        m_textures.clear();
        if (m_util) PPFX::CSingleTextureUtil::Release();
        m_util = nullptr;
        EXPECT_EQ(PPFX::CGPUResourceManage::GetNumGPUResourceReferenced(), 0) << "registry entries left";
        if (m_gpu) {
            m_gpu->SetRenderTarget(0, nullptr, 0);
            for (uint32_t i = 1; i < 4; ++i) m_gpu->SetRenderTarget(i, nullptr, 0);
            for (uint32_t i = 0; i < 16; ++i) m_gpu->SetTexture(i, nullptr);
            EXPECT_EQ(m_gpu->GetGPUAllocatedMemorySizeInBytes(), 0) << "GPU bytes left";
            m_gpu->Release();
        }
        m_gpu = nullptr;
        D3DDevice()->SetVertexShader(nullptr);
        D3DDevice()->SetPixelShader(nullptr);
        D3DDevice()->SetVertexDeclaration(nullptr);
        m_seam.reset();
        ResetPostEffectState();
        GpuTest::TearDown();
    }

    // The device wrapper, over the seam when `seam` is set (the seam edits caps and injects failures).
    PPFX::IGPUDevice* Gpu(bool seam = false)
    {
        if (!m_gpu) {
            if (seam) m_seam.reset(new VeskTest::D3D9Seam(D3DDevice()));
            m_gpu = CreateDevice(seam ? m_seam->device() : nullptr);
        }
        return m_gpu;
    }

    // The shared texture utility, initialised on the device.
    PPFX::CTextureUtil* Util(bool seam = false)
    {
        if (!m_util) {
            m_util = PPFX::CSingleTextureUtil::AddRef();
            EXPECT_EQ(PPFX::CSingleTextureUtil::InitializeDevice(Gpu(seam)), S_OK);
        }
        return m_util;
    }

    PPFX::CRenderTexture* MakeTexture(uint32_t w, uint32_t h, PPFX::EGPU_FORMAT format, uint32_t flags = 0,
                                      uint32_t levels = 1, PPFX::EGPU_MULTISAMPLE ms = PPFX::GPUMULTISAMPLE_NONE)
    {
        PPFX::CRenderTexture* texture = PPFX::CRenderTexture::Create(__FILE__, __LINE__, "test");
        EXPECT_NE(texture, nullptr);
        EXPECT_EQ(texture->Initialize(w, h, format, flags, levels, ms), S_OK);
        EXPECT_EQ(texture->InitializeDevice(Gpu()), S_OK);
        m_textures.push_back(texture);
        return texture;
    }

    static PfxRef::Target TargetOf(PPFX::EGPU_FORMAT format)
    {
        return format == PPFX::GPUFMT_A16B16G16R16F ? PfxRef::TARGET_FLOAT16
            : format == PPFX::GPUFMT_A32B32G32R32F  ? PfxRef::TARGET_FLOAT32
            : format == PPFX::GPUFMT_A16B16G16R16   ? PfxRef::TARGET_UNORM16
                                                    : PfxRef::TARGET_UNORM8;
    }

    // Fills level 0 of a render texture (A8R8G8B8, A16B16G16R16F or A16B16G16R16) with the image, top-left
    // aligned.
    void Upload(PPFX::CRenderTexture* texture, const PfxRef::Image& image)
    {
        IDirect3DSurface9* target = texture->GetGPUSurface()->GetD3DSurface();
        D3DSURFACE_DESC desc;
        target->GetDesc(&desc);
        IDirect3DSurface9* staging = nullptr;
        ASSERT_EQ(D3DDevice()->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                           &staging, nullptr),
                  D3D_OK);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(staging->LockRect(&locked, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < desc.Height; ++y) {
            BYTE* row = static_cast<BYTE*>(locked.pBits) + y * locked.Pitch;
            for (UINT x = 0; x < desc.Width; ++x) {
                const PfxRef::Color c =
                    int(x) < image.width && int(y) < image.height ? image.at(x, y) : PfxRef::Color();
                if (desc.Format == D3DFMT_A16B16G16R16F) {
                    uint16_t* p = reinterpret_cast<uint16_t*>(row) + 4 * x;
                    for (int i = 0; i < 4; ++i) p[i] = PfxRef::FloatToHalf(c[i]);
                } else if (desc.Format == D3DFMT_A16B16G16R16) {
                    uint16_t* p = reinterpret_cast<uint16_t*>(row) + 4 * x;
                    for (int i = 0; i < 4; ++i)
                        p[i] = uint16_t(std::nearbyint(std::min(std::max(c[i], 0.0f), 1.0f) * 65535.0f));
                } else {
                    auto byte = [](float f) {
                        return BYTE(std::nearbyint(std::min(std::max(f, 0.0f), 1.0f) * 255.0f));
                    };
                    row[4 * x + 0] = byte(c.b);
                    row[4 * x + 1] = byte(c.g);
                    row[4 * x + 2] = byte(c.r);
                    row[4 * x + 3] = byte(c.a);
                }
            }
        }
        staging->UnlockRect();
        EXPECT_EQ(D3DDevice()->UpdateSurface(staging, nullptr, target, nullptr), D3D_OK);
        staging->Release();
    }

    // Level 0 of a render texture, the viewport's width x height from its top-left texel.
    PfxRef::Image ReadBack(PPFX::CRenderTexture* texture, int width = 0, int height = 0)
    {
        if (width == 0) width = int(texture->GetWidth());
        if (height == 0) height = int(texture->GetHeight());
        return ReadSurface(D3DDevice(), texture->GetGPUSurface()->GetD3DSurface(), width, height);
    }

    // A source render texture holding `image` (quantised to the texture's storage first; the quantised image
    // is what the reference samples).
    PPFX::CRenderTexture* Source(PfxRef::Image& image, PPFX::EGPU_FORMAT format)
    {
        PfxRef::Quantize(image, TargetOf(format));
        PPFX::CRenderTexture* texture = MakeTexture(uint32_t(image.width), uint32_t(image.height), format);
        Upload(texture, image);
        return texture;
    }

    // Binds the destination and the default states of the passes.
    void Bind(PPFX::CRenderTexture* dst, int samplers = 1)
    {
        ASSERT_EQ(PPFX::CRenderTexture::SetRenderTexture(dst), S_OK);
        ASSERT_EQ(m_util->SetDefaultSamplerStates(samplers, D3DTEXF_LINEAR, D3DTADDRESS_BORDER), S_OK);
    }

    void ExpectMatches(PPFX::CRenderTexture* dst, PfxRef::Image expected, int channels = 4)
    {
        const PfxRef::Target target = TargetOf(dst->GetFormat());
        PfxRef::Quantize(expected, target);
        std::string report;
        EXPECT_TRUE(PfxRef::Compare(ReadBack(dst), expected, target, &report, channels)) << report;
    }

    PPFX::FXHANDLE CurrentTechnique() { return m_util->GetEffect()->GetCurrentTechnique(); }

    // Runs `draw` inside a scene.
    template <typename F>
    HRESULT InScene(F draw)
    {
        EXPECT_EQ(D3DDevice()->BeginScene(), D3D_OK);
        const HRESULT hr = draw();
        EXPECT_EQ(D3DDevice()->EndScene(), D3D_OK);
        return hr;
    }

    PPFX::IGPUDevice* m_gpu = nullptr;
    PPFX::CTextureUtil* m_util = nullptr;
    std::unique_ptr<VeskTest::D3D9Seam> m_seam;
    std::vector<PPFX::CRenderTexture*> m_textures;
};

} // namespace PfxTest
