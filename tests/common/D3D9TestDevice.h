// A real Direct3D 9 device on a hidden window, for tests that need the GPU.
#pragma once

#include <d3d9.h>

namespace VeskTest {

// The IDirect3D9 object that the tests' devices are made from, one a process: making one takes Wine about a
// third of a second (it probes the adapter through a GL context of its own), making a device from it about a
// hundredth. Every test still gets a device of its own. The object lives to the end of the process.
inline IDirect3D9* SharedDirect3D9()
{
    static IDirect3D9* const d3d = Direct3DCreate9(D3D_SDK_VERSION);
    return d3d;
}

class D3D9TestDevice {
public:
    explicit D3D9TestDevice(UINT width = 64, UINT height = 64, D3DFORMAT format = D3DFMT_X8R8G8B8)
    {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "VeskTestWindow";
        RegisterClassA(&wc); // fails harmlessly when already registered
        _window = CreateWindowA("VeskTestWindow", "test", WS_OVERLAPPEDWINDOW, 0, 0, int(width), int(height), nullptr,
                                nullptr, wc.hInstance, nullptr);
        _d3d = SharedDirect3D9();
        if (_d3d) _d3d->AddRef();
        if (!_window || !_d3d) return;
        D3DPRESENT_PARAMETERS pp = {};
        pp.Windowed = TRUE;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.BackBufferWidth = width;
        pp.BackBufferHeight = height;
        pp.BackBufferFormat = format;
        pp.hDeviceWindow = _window;
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        _result = _d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, _window, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                     &pp, &_device);
    }

    ~D3D9TestDevice()
    {
        if (_device) _device->Release();
        if (_d3d) _d3d->Release();
        if (_window) DestroyWindow(_window);
    }

    D3D9TestDevice(const D3D9TestDevice&) = delete;
    D3D9TestDevice& operator=(const D3D9TestDevice&) = delete;

    IDirect3DDevice9* device() const { return _device; }
    IDirect3D9* d3d() const { return _d3d; }
    HWND window() const { return _window; }
    HRESULT creationResult() const { return _result; }

    // Reads one pixel of the current render target (32-bit formats) through GetRenderTargetData.
    bool readBackBufferPixel(UINT x, UINT y, DWORD& pixel) const
    {
        IDirect3DSurface9* target = nullptr;
        IDirect3DSurface9* copy = nullptr;
        bool ok = false;
        D3DSURFACE_DESC desc;
        if (SUCCEEDED(_device->GetRenderTarget(0, &target)) && SUCCEEDED(target->GetDesc(&desc)) &&
            SUCCEEDED(_device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                           &copy, nullptr)) &&
            SUCCEEDED(_device->GetRenderTargetData(target, copy))) {
            D3DLOCKED_RECT locked;
            if (SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
                pixel = reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch)[x];
                copy->UnlockRect();
                ok = true;
            }
        }
        if (copy) copy->Release();
        if (target) target->Release();
        return ok;
    }

private:
    HWND _window = nullptr;
    IDirect3D9* _d3d = nullptr;
    IDirect3DDevice9* _device = nullptr;
    HRESULT _result = E_FAIL;
};

} // namespace VeskTest
