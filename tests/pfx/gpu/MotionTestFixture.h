// Fixture of the blur, motion blur, lens and feedback pass tests: source textures filled from reference
// images, comparisons with a stated tolerance, the shader model 2 device through the seam, and cameras.
#pragma once

#include "PfxCpuLensReference.h"
#include "PfxCpuMotionReference.h"
#include "PfxTestCapture.h"
#include "TextureTestFixture.h"
#include "gpu/GPUTexture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace PfxTest {

class MotionTest : public TextureTest {
protected:
    // A render texture holding `image`, quantised first to the texture's storage (the reference samples the
    // quantised image).
    PPFX::CRenderTexture* Source(PfxRef::Image& image, PPFX::EGPU_FORMAT format)
    {
        PfxRef::Quantize(image, TargetOf(format));
        PPFX::CRenderTexture* texture = MakeTexture(uint32_t(image.width), uint32_t(image.height), format);
        Upload(texture, image);
        return texture;
    }

    // A texture of the given size filled with one colour.
    PPFX::CRenderTexture* Filled(uint32_t w, uint32_t h, PPFX::EGPU_FORMAT format, PfxRef::Color colour)
    {
        PfxRef::Image image(int(w), int(h), colour);
        return Source(image, format);
    }

    // The shader model 2 device: the seam reports vertex and pixel shader version 2.0.
    void UseShaderModel2()
    {
        m_seam.reset(new VeskTest::D3D9Seam(D3DDevice()));
        m_seam->editCaps = [](D3DCAPS9& caps) {
            caps.PixelShaderVersion = D3DPS_VERSION(2, 0);
            caps.VertexShaderVersion = D3DVS_VERSION(2, 0);
        };
        m_gpu = CreateDevice(m_seam->device());
    }

    // The largest difference over the channels of every pixel, with the pixel named in `report`.
    static double WorstDifference(const PfxRef::Image& actual, const PfxRef::Image& expected, std::string* report,
                                  int channels = 4)
    {
        double worst = 0;
        for (int y = 0; y < actual.height; ++y)
            for (int x = 0; x < actual.width; ++x)
                for (int c = 0; c < channels; ++c) {
                    const double d = std::fabs(double(actual.at(x, y)[c]) - expected.at(x, y)[c]);
                    if (!(d <= worst)) {
                        worst = d != d ? 1e30 : d;
                        char text[200];
                        std::snprintf(text, sizeof(text), "pixel (%d, %d) channel %d: drawn %g, expected %g", x, y, c,
                                      double(actual.at(x, y)[c]), double(expected.at(x, y)[c]));
                        *report = text;
                    }
                }
        return worst;
    }

    // The texture's level 0 against `expected` (quantised to its storage) within `tolerance`.
    void ExpectNear(PPFX::CRenderTexture* texture, PfxRef::Image expected, double tolerance, int channels = 4)
    {
        PfxRef::Quantize(expected, TargetOf(texture->GetFormat()));
        std::string report;
        EXPECT_LE(WorstDifference(ReadBack(texture), expected, &report, channels), tolerance) << report;
    }

    static PPFX::MATRIXT44<float> ToMatrix(const PfxRef::Mat4& m)
    {
        PPFX::MATRIXT44<float> out;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) out(r, c) = float(m.m[r][c]);
        return out;
    }
    static PfxRef::Mat4 FromMatrix(const PPFX::MATRIXT44<float>& m)
    {
        PfxRef::Mat4 out;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) out.m[r][c] = m(r, c);
        return out;
    }
};

} // namespace PfxTest
