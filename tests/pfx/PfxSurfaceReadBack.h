// A Direct3D 9 render-target surface read back into a reference image: the top-left width x height texels of
// a 16-bit float RGBA surface, or of an 8-bit BGRA / BGRX one (channels scaled to [0, 1]).
#pragma once

#include "PfxCpuReference.h"

#include <d3d9.h>
#include <gtest/gtest.h>

#include <cstdint>

namespace PfxTest {

inline PfxRef::Image ReadSurface(IDirect3DDevice9* device, IDirect3DSurface9* source, int width, int height)
{
    PfxRef::Image image(width, height);
    D3DSURFACE_DESC desc;
    source->GetDesc(&desc);
    IDirect3DSurface9* copy = nullptr;
    EXPECT_EQ(
        device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr),
        D3D_OK);
    if (!copy) return image;
    EXPECT_EQ(device->GetRenderTargetData(source, copy), D3D_OK);
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        for (int y = 0; y < height; ++y) {
            const BYTE* row = static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch;
            for (int x = 0; x < width; ++x) {
                PfxRef::Color& c = image.at(x, y);
                if (desc.Format == D3DFMT_A16B16G16R16F) {
                    const uint16_t* p = reinterpret_cast<const uint16_t*>(row) + 4 * x;
                    for (int i = 0; i < 4; ++i) c[i] = PfxRef::HalfToFloat(p[i]);
                } else {
                    c = PfxRef::Color(row[4 * x + 2] / 255.0f, row[4 * x + 1] / 255.0f, row[4 * x + 0] / 255.0f,
                                      row[4 * x + 3] / 255.0f);
                }
            }
        }
        copy->UnlockRect();
    }
    copy->Release();
    return image;
}

} // namespace PfxTest
