// A Direct3D 9 render-target surface read back into a reference image: the top-left width x height texels of
// a 16-bit float or 16-bit integer RGBA surface, or of an 8-bit BGRA / BGRX one (integer channels scaled to
// [0, 1]). And how the device stores a float16 it draws: to the nearest half, or cut towards zero.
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
                } else if (desc.Format == D3DFMT_A16B16G16R16) {
                    const uint16_t* p = reinterpret_cast<const uint16_t*>(row) + 4 * x;
                    for (int i = 0; i < 4; ++i) c[i] = p[i] / 65535.0f;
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

// Draws a quad of the colour 183 / 255 into a 16-bit float target and reads it back: true when the device
// stored the half below the value (cut towards zero), false for the nearest (the one above). The device's
// states, render target, depth-stencil surface and viewport are kept.
inline bool DeviceStoresHalfTowardZero(IDirect3DDevice9* device)
{
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(
        device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A16B16G16R16F, D3DPOOL_DEFAULT, &texture, nullptr),
        D3D_OK);
    if (!texture) return false;
    IDirect3DSurface9 *target = nullptr, *savedTarget = nullptr, *savedDepth = nullptr;
    IDirect3DStateBlock9* saved = nullptr;
    D3DVIEWPORT9 viewport;
    texture->GetSurfaceLevel(0, &target);
    device->GetRenderTarget(0, &savedTarget);
    device->GetDepthStencilSurface(&savedDepth);
    device->GetViewport(&viewport);
    device->CreateStateBlock(D3DSBT_ALL, &saved);
    device->SetRenderTarget(0, target);
    device->SetDepthStencilSurface(nullptr);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->SetTexture(0, nullptr);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    struct Vertex {
        float x, y, z, w;
        D3DCOLOR colour;
    };
    const D3DCOLOR grey = D3DCOLOR_ARGB(183, 183, 183, 183);
    const Vertex quad[4] = {
        {-0.5f, -0.5f, 0, 1, grey}, {3.5f, -0.5f, 0, 1, grey}, {-0.5f, 3.5f, 0, 1, grey}, {3.5f, 3.5f, 0, 1, grey}};
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
    EXPECT_EQ(device->EndScene(), D3D_OK);
    const float stored = ReadSurface(device, target, 4, 4).at(1, 1).r;
    if (saved) {
        saved->Apply();
        saved->Release();
    }
    device->SetRenderTarget(0, savedTarget);
    device->SetDepthStencilSurface(savedDepth);
    device->SetViewport(&viewport);
    for (IUnknown* object : {static_cast<IUnknown*>(savedTarget), static_cast<IUnknown*>(savedDepth),
                             static_cast<IUnknown*>(target), static_cast<IUnknown*>(texture)})
        if (object) object->Release();
    // 183 / 255 lies between the halves 0x39BD and 0x39BE, nearer the upper one.
    EXPECT_TRUE(stored == PfxRef::HalfToFloat(0x39BD) || stored == PfxRef::HalfToFloat(0x39BE)) << stored;
    return stored < 183.0f / 255.0f;
}

} // namespace PfxTest
