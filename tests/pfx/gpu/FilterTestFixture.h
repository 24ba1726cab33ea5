// Fixture of the filter and blur tests: sources filled from reference images, targets, the read-back compared
// with the CPU reference (within the storage's tolerance or a bound the test names), the constants a pass
// uploaded last, and the draws that reached the device when the device is seen through the seam.
#pragma once

#include "PfxCpuFilterReference.h"
#include "TextureTestFixture.h"
#include "gpu/GPUTexture.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace PfxTest {

class FilterTest : public TextureTest {
protected:
    // Sampler state mode of the textures the tests make: linear filtering, clamped addressing.
    static constexpr int kLinearClamp = 4;

    // A render texture of the image's size holding it (the image is quantised to the storage first: that is
    // what the reference samples).
    PPFX::CRenderTexture* Source(PfxRef::Image& image, PPFX::EGPU_FORMAT format = PPFX::GPUFMT_A8R8G8B8,
                                 int mode = kLinearClamp)
    {
        PfxRef::Quantize(image, TargetOf(format));
        PPFX::CRenderTexture* texture = Target(uint32_t(image.width), uint32_t(image.height), format, mode);
        Upload(texture, image);
        return texture;
    }

    // A render texture (cleared to 0) with the sampler state mode given.
    PPFX::CRenderTexture* Target(uint32_t w, uint32_t h, PPFX::EGPU_FORMAT format = PPFX::GPUFMT_A8R8G8B8,
                                 int mode = kLinearClamp)
    {
        PPFX::CRenderTexture* texture = MakeTexture(w, h, format);
        texture->GetGPUTexture()->SetSamplerStateMode(static_cast<PPFX::EGPU_SAMPLERSTATEMODE>(mode));
        return texture;
    }

    static PfxRef::Sampler Clamp(PfxRef::Filter filter = PfxRef::FILTER_LINEAR)
    {
        return PfxRef::Sampler{filter, PfxRef::ADDRESS_CLAMP, PfxRef::Color()};
    }

    // The read-back against the reference: within the storage's tolerance (1 LSB, 1e-3 relative for float16),
    // or within `bound` (absolute) when it is above 0.
    void Expect(PPFX::CRenderTexture* dst, PfxRef::Image expected, float bound = 0.0f, int channels = 4)
    {
        const PfxRef::Target target = TargetOf(dst->GetFormat());
        PfxRef::Quantize(expected, target);
        std::string report;
        const PfxRef::Image actual = ReadBack(dst);
        if (bound > 0.0f) EXPECT_TRUE(Within(actual, expected, bound, &report, channels)) << report;
        else EXPECT_TRUE(PfxRef::Compare(actual, expected, target, &report, channels)) << report;
    }

    // Every channel of every pixel within `bound`.
    static bool Within(const PfxRef::Image& actual, const PfxRef::Image& expected, float bound, std::string* report,
                       int channels = 4)
    {
        float worst = 0.0f;
        int wx = -1, wy = -1;
        for (int y = 0; y < actual.height; ++y)
            for (int x = 0; x < actual.width; ++x)
                for (int c = 0; c < channels; ++c) {
                    const float d = std::fabs(actual.at(x, y)[c] - expected.at(x, y)[c]);
                    if (!(d <= worst)) {
                        worst = d;
                        wx = x;
                        wy = y;
                    }
                }
        if (worst <= bound) return true;
        if (report) {
            const PfxRef::Color& a = actual.at(wx, wy);
            const PfxRef::Color& e = expected.at(wx, wy);
            *report = "worst pixel (" + std::to_string(wx) + ", " + std::to_string(wy) + "): drawn (" +
                std::to_string(a.r) + ", " + std::to_string(a.g) + ", " + std::to_string(a.b) + ", " +
                std::to_string(a.a) + "), expected (" + std::to_string(e.r) + ", " + std::to_string(e.g) + ", " +
                std::to_string(e.b) + ", " + std::to_string(e.a) + ")";
        }
        return false;
    }

    // One channel of an image in all four (to compare channels one at a time).
    static PfxRef::Image Channel(const PfxRef::Image& image, int c)
    {
        PfxRef::Image out = image;
        for (PfxRef::Color& p : out.pixels) p = PfxRef::Color(p[c]);
        return out;
    }

    // The vectors of an effect parameter as the last pass uploaded them.
    std::vector<PPFX::VECTORT4<float>> Uploaded(PPFX::FXHANDLE handle, int n)
    {
        std::vector<PPFX::VECTORT4<float>> v(size_t(n), PPFX::VECTORT4<float>(0.0f));
        EXPECT_EQ(m_util->GetEffect()->GetVectorArray(handle, v.data(), uint32_t(n)), S_OK);
        return v;
    }
    PPFX::FXHANDLE CurrentTechnique() { return m_util->GetEffect()->GetCurrentTechnique(); }
    const PPFX::TEXSHADERHANDLES& Handles() { return m_util->RefShaderSet().hfx; }

    // The device seen through the seam as one of pixel and vertex shader model 2.
    void ShaderModel2()
    {
        m_seam.reset(new VeskTest::D3D9Seam(D3DDevice()));
        m_seam->editCaps = [](D3DCAPS9& caps) {
            caps.PixelShaderVersion = D3DPS_VERSION(2, 0);
            caps.VertexShaderVersion = D3DVS_VERSION(2, 0);
        };
        m_gpu = CreateDevice(m_seam->device());
    }

    // A refused call (the device seen through the seam): its result, no draw, the failed checks it logs.
    void ExpectRefused(const std::function<HRESULT()>& run, HRESULT expected,
                       const std::vector<std::wstring>& asserts = {})
    {
        Capture::clear();
        ResetDraws();
        EXPECT_EQ(InScene(run), expected);
        EXPECT_EQ(Draws(), 0);
        EXPECT_EQ(AssertConditions(), asserts);
    }

    // Draw calls that reached the device since the last reset (the device must be the seam's).
    int Draws() const { return m_seam ? m_seam->calls("IDirect3DDevice9::DrawIndexedPrimitiveUP") : -1; }
    void ResetDraws()
    {
        if (m_seam) m_seam->resetCalls();
    }
};

} // namespace PfxTest
