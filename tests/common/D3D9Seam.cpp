// The wrapping Direct3D 9 objects of the test seam. Most methods only count the call and forward it (or
// answer an injected result); the ones that tests steer are written out after the forwarding ones.
#include "D3D9Seam.h"

namespace VeskTest {

namespace {

// Counts the wrapping objects alive across every seam: each constructor adds one and each
// destructor takes one away. liveObjects returns it, so a test can check that every wrapper was
// released.
int s_liveObjects = 0;

// Reference counting of a wrapping object; it holds one reference to the real object it wraps.
template <class Interface>
class SeamObject : public Interface {
public:
    // The wrapper takes over one reference to real, which the creator must already hold. The
    // wrapper releases that reference only in its destructor.
    SeamObject(D3D9Seam& seam, Interface* real) : _seam(seam), _real(real) { ++s_liveObjects; }
    virtual ~SeamObject()
    {
        // The real object loses its one reference only when the wrapper's own count reaches zero.
        // That keeps the real object alive for as long as any holder of the wrapper is.
        _real->Release();
        --s_liveObjects;
    }
    SeamObject(const SeamObject&) = delete;
    SeamObject& operator=(const SeamObject&) = delete;

    // Only the wrapped interface and IUnknown are answered, and the answer is always the wrapper
    // itself with a reference added, never the real object. Every other IID gets E_NOINTERFACE and
    // a null result.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (!object) return E_POINTER;
        if (IsEqualGUID(riid, __uuidof(Interface)) || IsEqualGUID(riid, IID_IUnknown)) {
            AddRef();
            *object = static_cast<Interface*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // These counts belong to the wrapper alone and are separate from the real object's count. The
    // first reference is the one set at construction.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++_references; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --_references;
        // Deleting at zero runs the destructor, which releases the real object and lowers
        // s_liveObjects.
        if (left == 0) delete this;
        return left;
    }

protected:
    // GetDevice of an object the wrapping device made: the wrapping device, with a reference.
    HRESULT wrappingDevice(const char* call, IDirect3DDevice9** ppDevice)
    {
        // Used by GetDevice on queries and state blocks. It returns the seam's wrapping device
        // rather than the real object's device, so calls made through it stay in the seam. It adds
        // a reference, because the caller will release what it receives.
        HRESULT hr;
        // The intercept runs before the null check, so an injected result wins even for a null
        // ppDevice.
        if (_seam.intercept(call, hr)) return hr;
        if (!ppDevice) return D3DERR_INVALIDCALL;
        *ppDevice = _seam.device();
        (*ppDevice)->AddRef();
        return D3D_OK;
    }

    // The seam that holds the injected results, hooks and records. Every call of a wrapper
    // consults it.
    D3D9Seam& _seam;
    // The wrapped object. Calls that are not intercepted or answered by a hook are forwarded to it
    // unchanged.
    Interface* _real;

private:
    // Starts at one for the reference the creator receives from new.
    ULONG _references = 1;
};

// Wraps the Direct3D object. HRESULT methods go through intercept, which counts the call and may
// return an injected result. Methods that return something other than an HRESULT cannot carry an
// injected result, so they are only counted.
class SeamDirect3D9 : public SeamObject<IDirect3D9> {
public:
    using SeamObject::SeamObject;

    HRESULT STDMETHODCALLTYPE RegisterSoftwareDevice(void* pInitializeFunction) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3D9::RegisterSoftwareDevice", hr)) return hr;
        return _real->RegisterSoftwareDevice(pInitializeFunction);
    }
    UINT STDMETHODCALLTYPE GetAdapterCount() override
    {
        // A UINT return cannot hold an HRESULT, so this call is only counted and is never
        // intercepted.
        _seam.count("IDirect3D9::GetAdapterCount");
        return _real->GetAdapterCount();
    }
    HRESULT STDMETHODCALLTYPE GetAdapterIdentifier(UINT Adapter, DWORD Flags,
                                                   D3DADAPTER_IDENTIFIER9* pIdentifier) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3D9::GetAdapterIdentifier", hr)) return hr;
        hr = _real->GetAdapterIdentifier(Adapter, Flags, pIdentifier);
        // The edit hook runs only after the real call has succeeded into a non-null identifier. A
        // test can change the reported identifier this way without faking a failure.
        if (SUCCEEDED(hr) && pIdentifier && _seam.editAdapterIdentifier)
            _seam.editAdapterIdentifier(Adapter, *pIdentifier);
        return hr;
    }
    UINT STDMETHODCALLTYPE GetAdapterModeCount(UINT Adapter, D3DFORMAT Format) override
    {
        _seam.count("IDirect3D9::GetAdapterModeCount");
        return _real->GetAdapterModeCount(Adapter, Format);
    }
    HRESULT STDMETHODCALLTYPE EnumAdapterModes(UINT Adapter, D3DFORMAT Format, UINT Mode,
                                               D3DDISPLAYMODE* pMode) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3D9::EnumAdapterModes", hr)) return hr;
        return _real->EnumAdapterModes(Adapter, Format, Mode, pMode);
    }
    HRESULT STDMETHODCALLTYPE GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3D9::GetAdapterDisplayMode", hr)) return hr;
        return _real->GetAdapterDisplayMode(Adapter, pMode);
    }
    HRESULT STDMETHODCALLTYPE CheckDeviceType(UINT iAdapter, D3DDEVTYPE DevType, D3DFORMAT DisplayFormat,
                                              D3DFORMAT BackBufferFormat, WINBOOL bWindowed) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3D9::CheckDeviceType", hr)) return hr;
        return _real->CheckDeviceType(iAdapter, DevType, DisplayFormat, BackBufferFormat, bWindowed);
    }
    HRESULT STDMETHODCALLTYPE CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SurfaceFormat,
                                                         WINBOOL Windowed, D3DMULTISAMPLE_TYPE MultiSampleType,
                                                         DWORD* pQualityLevels) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3D9::CheckDeviceMultiSampleType", hr)) return hr;
        // When the hook is set, it answers in full: the real object is never asked, and whatever
        // the hook returns is the result.
        if (_seam.multiSampleType) return _seam.multiSampleType(SurfaceFormat, MultiSampleType, pQualityLevels);
        return _real->CheckDeviceMultiSampleType(Adapter, DeviceType, SurfaceFormat, Windowed, MultiSampleType,
                                                 pQualityLevels);
    }
    HRESULT STDMETHODCALLTYPE CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat,
                                                     D3DFORMAT RenderTargetFormat,
                                                     D3DFORMAT DepthStencilFormat) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3D9::CheckDepthStencilMatch", hr)) return hr;
        return _real->CheckDepthStencilMatch(Adapter, DeviceType, AdapterFormat, RenderTargetFormat,
                                             DepthStencilFormat);
    }
    HRESULT STDMETHODCALLTYPE CheckDeviceFormatConversion(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SourceFormat,
                                                          D3DFORMAT TargetFormat) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3D9::CheckDeviceFormatConversion", hr)) return hr;
        return _real->CheckDeviceFormatConversion(Adapter, DeviceType, SourceFormat, TargetFormat);
    }
    HMONITOR STDMETHODCALLTYPE GetAdapterMonitor(UINT Adapter) override
    {
        _seam.count("IDirect3D9::GetAdapterMonitor");
        return _real->GetAdapterMonitor(Adapter);
    }
    HRESULT STDMETHODCALLTYPE CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                                           D3DPRESENT_PARAMETERS* pPresentationParameters,
                                           struct IDirect3DDevice9** ppReturnedDeviceInterface) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3D9::CreateDevice", hr)) return hr;
        // The hook can only fail creation before any real device exists. A successful hook result
        // falls through to the real call, so the hook cannot fake a device.
        if (_seam.createDeviceResult) {
            hr = _seam.createDeviceResult(DeviceType, BehaviorFlags);
            if (FAILED(hr)) return hr;
        }
        hr = _real->CreateDevice(Adapter, DeviceType, hFocusWindow, BehaviorFlags, pPresentationParameters,
                                 ppReturnedDeviceInterface);
        // Only in factory mode is the new device wrapped, and the wrapper takes over the reference
        // the real call returned. A seam built from a device returns further devices unwrapped.
        if (SUCCEEDED(hr) && _seam.factoryMode() && ppReturnedDeviceInterface && *ppReturnedDeviceInterface) {
            *ppReturnedDeviceInterface = _seam.wrapCreatedDevice(*ppReturnedDeviceInterface);
        }
        return hr;
    }
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS9* pCaps) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3D9::GetDeviceCaps", hr)) return hr;
        hr = _real->GetDeviceCaps(Adapter, DeviceType, pCaps);
        // The same editCaps hook edits the device's GetDeviceCaps as well, so both paths report
        // matching caps.
        if (SUCCEEDED(hr) && pCaps && _seam.editCaps) _seam.editCaps(*pCaps);
        return hr;
    }
    HRESULT STDMETHODCALLTYPE CheckDeviceFormat(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat,
                                                DWORD Usage, D3DRESOURCETYPE RType, D3DFORMAT CheckFormat) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3D9::CheckDeviceFormat", hr)) return hr;
        // Like the creation hooks, checkFormat can only turn a check into a failure. A success
        // defers to the real answer.
        if (_seam.checkFormat) {
            hr = _seam.checkFormat(Usage, RType, CheckFormat);
            if (FAILED(hr)) return hr;
        }
        return _real->CheckDeviceFormat(Adapter, DeviceType, AdapterFormat, Usage, RType, CheckFormat);
    }
};

// Wraps queries made through the wrapping device's CreateQuery.
class SeamQuery : public SeamObject<IDirect3DQuery9> {
public:
    using SeamObject::SeamObject;

    D3DQUERYTYPE STDMETHODCALLTYPE GetType() override
    {
        _seam.count("IDirect3DQuery9::GetType");
        return _real->GetType();
    }
    DWORD STDMETHODCALLTYPE GetDataSize() override
    {
        _seam.count("IDirect3DQuery9::GetDataSize");
        return _real->GetDataSize();
    }
    HRESULT STDMETHODCALLTYPE Issue(DWORD dwIssueFlags) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DQuery9::Issue", hr)) return hr;
        return _real->Issue(dwIssueFlags);
    }
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** ppDevice) override
    {
        // The query reports the wrapping device, not the real one.
        return wrappingDevice("IDirect3DQuery9::GetDevice", ppDevice);
    }
    HRESULT STDMETHODCALLTYPE GetData(void* pData, DWORD dwSize, DWORD dwGetDataFlags) override
    {
        // The flags are recorded before the intercept, so intercepted calls are recorded too.
        _seam.getDataFlags.push_back(dwGetDataFlags);
        HRESULT hr;
        if (_seam.intercept("IDirect3DQuery9::GetData", hr)) return hr;
        // The hook gets the real query, so it can forward the call itself or answer without it,
        // for example to simulate results that are not ready.
        if (_seam.queryGetData) return _seam.queryGetData(_real, pData, dwSize, dwGetDataFlags);
        return _real->GetData(pData, dwSize, dwGetDataFlags);
    }
};

// A state block the wrapping device made: its Capture and Apply go to the call log.
class SeamStateBlock : public SeamObject<IDirect3DStateBlock9> {
public:
    using SeamObject::SeamObject;

    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** ppDevice) override
    {
        return wrappingDevice("IDirect3DStateBlock9::GetDevice", ppDevice);
    }
    HRESULT STDMETHODCALLTYPE Capture() override
    {
        HRESULT hr;
        // The log entry is written before the intercept, so a failed Capture or Apply still
        // appears in the call log.
        _seam.log("IDirect3DStateBlock9::Capture", 0, this);
        if (_seam.intercept("IDirect3DStateBlock9::Capture", hr)) return hr;
        return _real->Capture();
    }
    HRESULT STDMETHODCALLTYPE Apply() override
    {
        HRESULT hr;
        _seam.log("IDirect3DStateBlock9::Apply", 0, this);
        if (_seam.intercept("IDirect3DStateBlock9::Apply", hr)) return hr;
        return _real->Apply();
    }
};

// Wraps the device. Besides counting and intercepting, it records draws, buffer creations, stream
// sources, declarations, render and sampler states, GetData flags and gamma ramps into the seam's
// lists. Those lists are emptied only by resetCalls.
class SeamDevice : public SeamObject<IDirect3DDevice9> {
public:
    using SeamObject::SeamObject;

    HRESULT STDMETHODCALLTYPE TestCooperativeLevel() override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::TestCooperativeLevel", hr)) return hr;
        // A lost-device sequence is driven by two counters that are used up in order. For example,
        // with lostCooperativeLevels 2 and notResetCooperativeLevels 1, the calls return
        // DEVICELOST, DEVICELOST, then cooperativeLevelAfterLoss, and after that the real answer.
        if (_seam.lostCooperativeLevels > 0) {
            --_seam.lostCooperativeLevels;
            return D3DERR_DEVICELOST;
        }
        if (_seam.notResetCooperativeLevels > 0) {
            --_seam.notResetCooperativeLevels;
            // cooperativeLevelAfterLoss is D3DERR_DEVICENOTRESET after clearAll, but a test may
            // set any result.
            return _seam.cooperativeLevelAfterLoss;
        }
        return _real->TestCooperativeLevel();
    }
    UINT STDMETHODCALLTYPE GetAvailableTextureMem() override
    {
        _seam.count("IDirect3DDevice9::GetAvailableTextureMem");
        return _real->GetAvailableTextureMem();
    }
    HRESULT STDMETHODCALLTYPE EvictManagedResources() override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::EvictManagedResources", hr)) return hr;
        return _real->EvictManagedResources();
    }
    HRESULT STDMETHODCALLTYPE GetDisplayMode(UINT iSwapChain, D3DDISPLAYMODE* pMode) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::GetDisplayMode", hr)) return hr;
        return _real->GetDisplayMode(iSwapChain, pMode);
    }
    HRESULT STDMETHODCALLTYPE GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* pParameters) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::GetCreationParameters", hr)) return hr;
        return _real->GetCreationParameters(pParameters);
    }
    HRESULT STDMETHODCALLTYPE SetCursorProperties(UINT XHotSpot, UINT YHotSpot,
                                                  IDirect3DSurface9* pCursorBitmap) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::SetCursorProperties", hr)) return hr;
        return _real->SetCursorProperties(XHotSpot, YHotSpot, pCursorBitmap);
    }
    void STDMETHODCALLTYPE SetCursorPosition(int X, int Y, DWORD Flags) override
    {
        _seam.count("IDirect3DDevice9::SetCursorPosition");
        _real->SetCursorPosition(X, Y, Flags);
    }
    WINBOOL STDMETHODCALLTYPE ShowCursor(WINBOOL bShow) override
    {
        _seam.count("IDirect3DDevice9::ShowCursor");
        return _real->ShowCursor(bShow);
    }
    HRESULT STDMETHODCALLTYPE CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* pPresentationParameters,
                                                        IDirect3DSwapChain9** pSwapChain) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::CreateAdditionalSwapChain", hr)) return hr;
        return _real->CreateAdditionalSwapChain(pPresentationParameters, pSwapChain);
    }
    HRESULT STDMETHODCALLTYPE GetSwapChain(UINT iSwapChain, IDirect3DSwapChain9** pSwapChain) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::GetSwapChain", hr)) return hr;
        return _real->GetSwapChain(iSwapChain, pSwapChain);
    }
    UINT STDMETHODCALLTYPE GetNumberOfSwapChains() override
    {
        _seam.count("IDirect3DDevice9::GetNumberOfSwapChains");
        return _real->GetNumberOfSwapChains();
    }
    HRESULT STDMETHODCALLTYPE Reset(D3DPRESENT_PARAMETERS* pPresentationParameters) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::Reset", hr)) return hr;
        return _real->Reset(pPresentationParameters);
    }
    HRESULT STDMETHODCALLTYPE Present(const RECT* src_rect, const RECT* dst_rect, HWND dst_window_override,
                                      const RGNDATA* dirty_region) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::Present", hr)) return hr;
        // While the counter is above zero, each Present fails with DEVICELOST without presenting
        // anything. The intercept is checked first and still counts the call.
        if (_seam.lostPresents > 0) {
            --_seam.lostPresents;
            return D3DERR_DEVICELOST;
        }
        return _real->Present(src_rect, dst_rect, dst_window_override, dirty_region);
    }
    HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE Type,
                                            IDirect3DSurface9** ppBackBuffer) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::GetBackBuffer", hr)) return hr;
        return _real->GetBackBuffer(iSwapChain, iBackBuffer, Type, ppBackBuffer);
    }
    HRESULT STDMETHODCALLTYPE GetRasterStatus(UINT iSwapChain, D3DRASTER_STATUS* pRasterStatus) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::GetRasterStatus", hr)) return hr;
        return _real->GetRasterStatus(iSwapChain, pRasterStatus);
    }
    HRESULT STDMETHODCALLTYPE SetDialogBoxMode(WINBOOL bEnableDialogs) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::SetDialogBoxMode", hr)) return hr;
        return _real->SetDialogBoxMode(bEnableDialogs);
    }
    void STDMETHODCALLTYPE SetGammaRamp(UINT swapchain_idx, DWORD flags, const D3DGAMMARAMP* ramp) override
    {
        _seam.count("IDirect3DDevice9::SetGammaRamp");
        // The ramp is copied only when non-null, so the list keeps what was passed after the
        // caller's buffer is gone. The call returns void and is only counted.
        if (ramp) _seam.gammaRamps.push_back(*ramp);
        _real->SetGammaRamp(swapchain_idx, flags, ramp);
    }
    void STDMETHODCALLTYPE GetGammaRamp(UINT iSwapChain, D3DGAMMARAMP* pRamp) override
    {
        _seam.count("IDirect3DDevice9::GetGammaRamp");
        _real->GetGammaRamp(iSwapChain, pRamp);
    }
    HRESULT STDMETHODCALLTYPE CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format,
                                            D3DPOOL Pool, IDirect3DTexture9** ppTexture, HANDLE* pSharedHandle) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::CreateTexture", hr)) return hr;
        return _real->CreateTexture(Width, Height, Levels, Usage, Format, Pool, ppTexture, pSharedHandle);
    }
    HRESULT STDMETHODCALLTYPE CreateVolumeTexture(UINT Width, UINT Height, UINT Depth, UINT Levels, DWORD Usage,
                                                  D3DFORMAT Format, D3DPOOL Pool,
                                                  IDirect3DVolumeTexture9** ppVolumeTexture,
                                                  HANDLE* pSharedHandle) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::CreateVolumeTexture", hr)) return hr;
        return _real->CreateVolumeTexture(Width, Height, Depth, Levels, Usage, Format, Pool, ppVolumeTexture,
                                          pSharedHandle);
    }
    HRESULT STDMETHODCALLTYPE CreateCubeTexture(UINT EdgeLength, UINT Levels, DWORD Usage, D3DFORMAT Format,
                                                D3DPOOL Pool, IDirect3DCubeTexture9** ppCubeTexture,
                                                HANDLE* pSharedHandle) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::CreateCubeTexture", hr)) return hr;
        return _real->CreateCubeTexture(EdgeLength, Levels, Usage, Format, Pool, ppCubeTexture, pSharedHandle);
    }
    HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                                                 IDirect3DVertexBuffer9** ppVertexBuffer,
                                                 HANDLE* pSharedHandle) override
    {
        // Recorded before the intercept, with the index flag false and the format unknown, so
        // failed creations also appear. createBufferResult can fail the creation by size, usage
        // and pool, but a success goes on to the real call.
        _seam.bufferCreations.push_back({false, Length, Usage, D3DFMT_UNKNOWN, Pool});
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::CreateVertexBuffer", hr)) return hr;
        if (_seam.createBufferResult) {
            hr = _seam.createBufferResult(Length, Usage, Pool);
            if (FAILED(hr)) return hr;
        }
        return _real->CreateVertexBuffer(Length, Usage, FVF, Pool, ppVertexBuffer, pSharedHandle);
    }
    HRESULT STDMETHODCALLTYPE CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                                IDirect3DIndexBuffer9** ppIndexBuffer, HANDLE* pSharedHandle) override
    {
        // The index-buffer entry has the flag true and keeps its real format. It shares the same
        // hook as vertex buffers.
        _seam.bufferCreations.push_back({true, Length, Usage, Format, Pool});
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::CreateIndexBuffer", hr)) return hr;
        if (_seam.createBufferResult) {
            hr = _seam.createBufferResult(Length, Usage, Pool);
            if (FAILED(hr)) return hr;
        }
        return _real->CreateIndexBuffer(Length, Usage, Format, Pool, ppIndexBuffer, pSharedHandle);
    }
    HRESULT STDMETHODCALLTYPE CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format,
                                                 D3DMULTISAMPLE_TYPE MultiSample, DWORD MultisampleQuality,
                                                 WINBOOL Lockable, IDirect3DSurface9** ppSurface,
                                                 HANDLE* pSharedHandle) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::CreateRenderTarget", hr)) return hr;
        return _real->CreateRenderTarget(Width, Height, Format, MultiSample, MultisampleQuality, Lockable, ppSurface,
                                         pSharedHandle);
    }
    HRESULT STDMETHODCALLTYPE CreateDepthStencilSurface(UINT Width, UINT Height, D3DFORMAT Format,
                                                        D3DMULTISAMPLE_TYPE MultiSample, DWORD MultisampleQuality,
                                                        WINBOOL Discard, IDirect3DSurface9** ppSurface,
                                                        HANDLE* pSharedHandle) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::CreateDepthStencilSurface", hr)) return hr;
        return _real->CreateDepthStencilSurface(Width, Height, Format, MultiSample, MultisampleQuality, Discard,
                                                ppSurface, pSharedHandle);
    }
    HRESULT STDMETHODCALLTYPE UpdateSurface(IDirect3DSurface9* src_surface, const RECT* src_rect,
                                            IDirect3DSurface9* dst_surface, const POINT* dst_point) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::UpdateSurface", hr)) return hr;
        return _real->UpdateSurface(src_surface, src_rect, dst_surface, dst_point);
    }
    HRESULT STDMETHODCALLTYPE UpdateTexture(IDirect3DBaseTexture9* pSourceTexture,
                                            IDirect3DBaseTexture9* pDestinationTexture) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::UpdateTexture", hr)) return hr;
        return _real->UpdateTexture(pSourceTexture, pDestinationTexture);
    }
    HRESULT STDMETHODCALLTYPE GetRenderTargetData(IDirect3DSurface9* pRenderTarget,
                                                  IDirect3DSurface9* pDestSurface) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::GetRenderTargetData", hr)) return hr;
        return _real->GetRenderTargetData(pRenderTarget, pDestSurface);
    }
    HRESULT STDMETHODCALLTYPE GetFrontBufferData(UINT iSwapChain, IDirect3DSurface9* pDestSurface) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::GetFrontBufferData", hr)) return hr;
        return _real->GetFrontBufferData(iSwapChain, pDestSurface);
    }
    HRESULT STDMETHODCALLTYPE StretchRect(IDirect3DSurface9* src_surface, const RECT* src_rect,
                                          IDirect3DSurface9* dst_surface, const RECT* dst_rect,
                                          D3DTEXTUREFILTERTYPE filter) override
    {
        HRESULT hr;
        // The source and destination surfaces are logged as passed, which are the wrapper's
        // caller's pointers.
        _seam.log("IDirect3DDevice9::StretchRect", 0, src_surface, dst_surface);
        if (_seam.intercept("IDirect3DDevice9::StretchRect", hr)) return hr;
        return _real->StretchRect(src_surface, src_rect, dst_surface, dst_rect, filter);
    }
    HRESULT STDMETHODCALLTYPE ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) override
    {
        HRESULT hr;
        // ColorFill has no source, so its surface is logged where StretchRect logs its
        // destination.
        _seam.log("IDirect3DDevice9::ColorFill", 0, nullptr, surface);
        if (_seam.intercept("IDirect3DDevice9::ColorFill", hr)) return hr;
        return _real->ColorFill(surface, rect, color);
    }
    HRESULT STDMETHODCALLTYPE CreateOffscreenPlainSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool,
                                                          IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::CreateOffscreenPlainSurface", hr)) return hr;
        return _real->CreateOffscreenPlainSurface(Width, Height, Format, Pool, ppSurface, pSharedHandle);
    }
    HRESULT STDMETHODCALLTYPE SetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9* pRenderTarget) override
    {
        HRESULT hr;
        // The render-target index is logged along with the surface, so tests can tell the slots
        // apart.
        _seam.log("IDirect3DDevice9::SetRenderTarget", RenderTargetIndex, pRenderTarget);
        if (_seam.intercept("IDirect3DDevice9::SetRenderTarget", hr)) return hr;
        return _real->SetRenderTarget(RenderTargetIndex, pRenderTarget);
    }
    HRESULT STDMETHODCALLTYPE SetDepthStencilSurface(IDirect3DSurface9* pNewZStencil) override
    {
        HRESULT hr;
        _seam.log("IDirect3DDevice9::SetDepthStencilSurface", 0, pNewZStencil);
        if (_seam.intercept("IDirect3DDevice9::SetDepthStencilSurface", hr)) return hr;
        return _real->SetDepthStencilSurface(pNewZStencil);
    }
    HRESULT STDMETHODCALLTYPE GetDepthStencilSurface(IDirect3DSurface9** ppZStencilSurface) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::GetDepthStencilSurface", hr)) return hr;
        return _real->GetDepthStencilSurface(ppZStencilSurface);
    }
    HRESULT STDMETHODCALLTYPE BeginScene() override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::BeginScene", hr)) return hr;
        return _real->BeginScene();
    }
    HRESULT STDMETHODCALLTYPE EndScene() override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::EndScene", hr)) return hr;
        return _real->EndScene();
    }
    HRESULT STDMETHODCALLTYPE Clear(DWORD rect_count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                                    DWORD stencil) override
    {
        HRESULT hr;
        // Clear is logged with no object, which marks where it falls among the other logged calls.
        _seam.log("IDirect3DDevice9::Clear", 0, nullptr);
        if (_seam.intercept("IDirect3DDevice9::Clear", hr)) return hr;
        return _real->Clear(rect_count, rects, flags, color, z, stencil);
    }
    HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::SetTransform", hr)) return hr;
        return _real->SetTransform(state, matrix);
    }
    HRESULT STDMETHODCALLTYPE GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::GetTransform", hr)) return hr;
        return _real->GetTransform(State, pMatrix);
    }
    HRESULT STDMETHODCALLTYPE MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::MultiplyTransform", hr)) return hr;
        return _real->MultiplyTransform(state, matrix);
    }
    HRESULT STDMETHODCALLTYPE SetViewport(const D3DVIEWPORT9* viewport) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::SetViewport", hr)) return hr;
        return _real->SetViewport(viewport);
    }
    HRESULT STDMETHODCALLTYPE GetViewport(D3DVIEWPORT9* pViewport) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::GetViewport", hr)) return hr;
        return _real->GetViewport(pViewport);
    }
    HRESULT STDMETHODCALLTYPE SetMaterial(const D3DMATERIAL9* material) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::SetMaterial", hr)) return hr;
        return _real->SetMaterial(material);
    }
    HRESULT STDMETHODCALLTYPE GetMaterial(D3DMATERIAL9* pMaterial) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::GetMaterial", hr)) return hr;
        return _real->GetMaterial(pMaterial);
    }
    HRESULT STDMETHODCALLTYPE SetLight(DWORD index, const D3DLIGHT9* light) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::SetLight", hr)) return hr;
        return _real->SetLight(index, light);
    }
    HRESULT STDMETHODCALLTYPE GetLight(DWORD Index, D3DLIGHT9* arg1) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::GetLight", hr)) return hr;
        return _real->GetLight(Index, arg1);
    }
    HRESULT STDMETHODCALLTYPE LightEnable(DWORD Index, WINBOOL Enable) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::LightEnable", hr)) return hr;
        return _real->LightEnable(Index, Enable);
    }
    HRESULT STDMETHODCALLTYPE GetLightEnable(DWORD Index, WINBOOL* pEnable) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::GetLightEnable", hr)) return hr;
        return _real->GetLightEnable(Index, pEnable);
    }
    HRESULT STDMETHODCALLTYPE SetClipPlane(DWORD index, const float* plane) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::SetClipPlane", hr)) return hr;
        return _real->SetClipPlane(index, plane);
    }
    HRESULT STDMETHODCALLTYPE GetClipPlane(DWORD Index, float* pPlane) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::GetClipPlane", hr)) return hr;
        return _real->GetClipPlane(Index, pPlane);
    }
    HRESULT STDMETHODCALLTYPE GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::GetRenderState", hr)) return hr;
        return _real->GetRenderState(State, pValue);
    }
    HRESULT STDMETHODCALLTYPE CreateStateBlock(D3DSTATEBLOCKTYPE Type, IDirect3DStateBlock9** ppSB) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::CreateStateBlock", hr)) return hr;
        hr = _real->CreateStateBlock(Type, ppSB);
        // State blocks are wrapped so that their Capture and Apply reach the call log. The wrapper
        // takes over the reference the real call returned.
        if (SUCCEEDED(hr) && ppSB && *ppSB) *ppSB = _seam.wrapStateBlock(*ppSB);
        return hr;
    }
    HRESULT STDMETHODCALLTYPE BeginStateBlock() override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::BeginStateBlock", hr)) return hr;
        return _real->BeginStateBlock();
    }
    HRESULT STDMETHODCALLTYPE EndStateBlock(IDirect3DStateBlock9** ppSB) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::EndStateBlock", hr)) return hr;
        hr = _real->EndStateBlock(ppSB);
        // A block recorded between BeginStateBlock and EndStateBlock is wrapped the same way as
        // one from CreateStateBlock.
        if (SUCCEEDED(hr) && ppSB && *ppSB) *ppSB = _seam.wrapStateBlock(*ppSB);
        return hr;
    }
    HRESULT STDMETHODCALLTYPE SetClipStatus(const D3DCLIPSTATUS9* clip_status) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::SetClipStatus", hr)) return hr;
        return _real->SetClipStatus(clip_status);
    }
    HRESULT STDMETHODCALLTYPE GetClipStatus(D3DCLIPSTATUS9* pClipStatus) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::GetClipStatus", hr)) return hr;
        return _real->GetClipStatus(pClipStatus);
    }
    HRESULT STDMETHODCALLTYPE GetTexture(DWORD Stage, IDirect3DBaseTexture9** ppTexture) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::GetTexture", hr)) return hr;
        return _real->GetTexture(Stage, ppTexture);
    }
    HRESULT STDMETHODCALLTYPE SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) override
    {
        HRESULT hr;
        // The stage is logged as the index.
        _seam.log("IDirect3DDevice9::SetTexture", Stage, pTexture);
        if (_seam.intercept("IDirect3DDevice9::SetTexture", hr)) return hr;
        return _real->SetTexture(Stage, pTexture);
    }
    HRESULT STDMETHODCALLTYPE GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::GetTextureStageState", hr)) return hr;
        return _real->GetTextureStageState(Stage, Type, pValue);
    }
    HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::SetTextureStageState", hr)) return hr;
        return _real->SetTextureStageState(Stage, Type, Value);
    }
    HRESULT STDMETHODCALLTYPE GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::GetSamplerState", hr)) return hr;
        return _real->GetSamplerState(Sampler, Type, pValue);
    }
    HRESULT STDMETHODCALLTYPE ValidateDevice(DWORD* pNumPasses) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::ValidateDevice", hr)) return hr;
        return _real->ValidateDevice(pNumPasses);
    }
    HRESULT STDMETHODCALLTYPE SetPaletteEntries(UINT palette_idx, const PALETTEENTRY* entries) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::SetPaletteEntries", hr)) return hr;
        return _real->SetPaletteEntries(palette_idx, entries);
    }
    HRESULT STDMETHODCALLTYPE GetPaletteEntries(UINT PaletteNumber, PALETTEENTRY* pEntries) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::GetPaletteEntries", hr)) return hr;
        return _real->GetPaletteEntries(PaletteNumber, pEntries);
    }
    HRESULT STDMETHODCALLTYPE SetCurrentTexturePalette(UINT PaletteNumber) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::SetCurrentTexturePalette", hr)) return hr;
        return _real->SetCurrentTexturePalette(PaletteNumber);
    }
    HRESULT STDMETHODCALLTYPE GetCurrentTexturePalette(UINT* PaletteNumber) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::GetCurrentTexturePalette", hr)) return hr;
        return _real->GetCurrentTexturePalette(PaletteNumber);
    }
    HRESULT STDMETHODCALLTYPE SetScissorRect(const RECT* rect) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::SetScissorRect", hr)) return hr;
        return _real->SetScissorRect(rect);
    }
    HRESULT STDMETHODCALLTYPE GetScissorRect(RECT* pRect) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::GetScissorRect", hr)) return hr;
        return _real->GetScissorRect(pRect);
    }
    HRESULT STDMETHODCALLTYPE SetSoftwareVertexProcessing(WINBOOL bSoftware) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::SetSoftwareVertexProcessing", hr)) return hr;
        return _real->SetSoftwareVertexProcessing(bSoftware);
    }
    WINBOOL STDMETHODCALLTYPE GetSoftwareVertexProcessing() override
    {
        _seam.count("IDirect3DDevice9::GetSoftwareVertexProcessing");
        return _real->GetSoftwareVertexProcessing();
    }
    HRESULT STDMETHODCALLTYPE SetNPatchMode(float nSegments) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::SetNPatchMode", hr)) return hr;
        return _real->SetNPatchMode(nSegments);
    }
    float STDMETHODCALLTYPE GetNPatchMode() override
    {
        _seam.count("IDirect3DDevice9::GetNPatchMode");
        return _real->GetNPatchMode();
    }
    HRESULT STDMETHODCALLTYPE DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex,
                                            UINT PrimitiveCount) override
    {
        // Each draw is recorded with its arguments before the intercept, and then logged with its
        // primitive count. Non-indexed calls leave the index fields zero and null.
        _seam.draws.push_back({"DrawPrimitive", PrimitiveType, 0, 0, 0, StartVertex, PrimitiveCount, nullptr, nullptr,
                               D3DFMT_UNKNOWN, 0});
        HRESULT hr;
        _seam.log("IDirect3DDevice9::DrawPrimitive", 0, nullptr, nullptr, PrimitiveCount);
        if (_seam.intercept("IDirect3DDevice9::DrawPrimitive", hr)) return hr;
        return _real->DrawPrimitive(PrimitiveType, StartVertex, PrimitiveCount);
    }
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT BaseVertexIndex, UINT MinVertexIndex,
                                                   UINT NumVertices, UINT startIndex, UINT primCount) override
    {
        _seam.draws.push_back({"DrawIndexedPrimitive", type, BaseVertexIndex, MinVertexIndex, NumVertices, startIndex,
                               primCount, nullptr, nullptr, D3DFMT_UNKNOWN, 0});
        HRESULT hr;
        _seam.log("IDirect3DDevice9::DrawIndexedPrimitive", 0, nullptr, nullptr, primCount);
        if (_seam.intercept("IDirect3DDevice9::DrawIndexedPrimitive", hr)) return hr;
        return _real->DrawIndexedPrimitive(type, BaseVertexIndex, MinVertexIndex, NumVertices, startIndex, primCount);
    }
    HRESULT STDMETHODCALLTYPE DrawPrimitiveUP(D3DPRIMITIVETYPE primitive_type, UINT primitive_count, const void* data,
                                              UINT stride) override
    {
        // The UP draws keep the caller's data pointers, not copies, so a test can compare those
        // pointers but should not read through them after the call.
        _seam.draws.push_back(
            {"DrawPrimitiveUP", primitive_type, 0, 0, 0, 0, primitive_count, data, nullptr, D3DFMT_UNKNOWN, stride});
        HRESULT hr;
        _seam.log("IDirect3DDevice9::DrawPrimitiveUP", 0, nullptr, nullptr, primitive_count);
        if (_seam.intercept("IDirect3DDevice9::DrawPrimitiveUP", hr)) return hr;
        return _real->DrawPrimitiveUP(primitive_type, primitive_count, data, stride);
    }
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE primitive_type, UINT min_vertex_idx,
                                                     UINT vertex_count, UINT primitive_count, const void* index_data,
                                                     D3DFORMAT index_format, const void* data, UINT stride) override
    {
        // Only the indexed UP draw records an index pointer and an index format.
        _seam.draws.push_back({"DrawIndexedPrimitiveUP", primitive_type, 0, min_vertex_idx, vertex_count, 0,
                               primitive_count, data, index_data, index_format, stride});
        HRESULT hr;
        _seam.log("IDirect3DDevice9::DrawIndexedPrimitiveUP", 0, nullptr, nullptr, primitive_count);
        if (_seam.intercept("IDirect3DDevice9::DrawIndexedPrimitiveUP", hr)) return hr;
        return _real->DrawIndexedPrimitiveUP(primitive_type, min_vertex_idx, vertex_count, primitive_count, index_data,
                                             index_format, data, stride);
    }
    HRESULT STDMETHODCALLTYPE ProcessVertices(UINT SrcStartIndex, UINT DestIndex, UINT VertexCount,
                                              IDirect3DVertexBuffer9* pDestBuffer,
                                              IDirect3DVertexDeclaration9* pVertexDecl, DWORD Flags) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::ProcessVertices", hr)) return hr;
        return _real->ProcessVertices(SrcStartIndex, DestIndex, VertexCount, pDestBuffer, pVertexDecl, Flags);
    }
    HRESULT STDMETHODCALLTYPE CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                                      IDirect3DVertexDeclaration9** declaration) override
    {
        // The array is copied up to and including the element whose Stream is 0xFF, which is the
        // declaration's end marker. Copying stops after 257 elements even if no marker is found. A
        // null array records nothing.
        if (elements) {
            std::vector<D3DVERTEXELEMENT9> list;
            for (const D3DVERTEXELEMENT9* e = elements; list.size() < 257; ++e) {
                list.push_back(*e);
                if (e->Stream == 0xFF) break;
            }
            _seam.declarations.push_back(list);
        }
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::CreateVertexDeclaration", hr)) return hr;
        return _real->CreateVertexDeclaration(elements, declaration);
    }
    HRESULT STDMETHODCALLTYPE SetVertexDeclaration(IDirect3DVertexDeclaration9* pDecl) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::SetVertexDeclaration", hr)) return hr;
        return _real->SetVertexDeclaration(pDecl);
    }
    HRESULT STDMETHODCALLTYPE GetVertexDeclaration(IDirect3DVertexDeclaration9** ppDecl) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::GetVertexDeclaration", hr)) return hr;
        return _real->GetVertexDeclaration(ppDecl);
    }
    HRESULT STDMETHODCALLTYPE SetFVF(DWORD FVF) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::SetFVF", hr)) return hr;
        return _real->SetFVF(FVF);
    }
    HRESULT STDMETHODCALLTYPE GetFVF(DWORD* pFVF) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::GetFVF", hr)) return hr;
        return _real->GetFVF(pFVF);
    }
    HRESULT STDMETHODCALLTYPE CreateVertexShader(const DWORD* byte_code, IDirect3DVertexShader9** shader) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::CreateVertexShader", hr)) return hr;
        return _real->CreateVertexShader(byte_code, shader);
    }
    HRESULT STDMETHODCALLTYPE SetVertexShader(IDirect3DVertexShader9* pShader) override
    {
        HRESULT hr;
        _seam.log("IDirect3DDevice9::SetVertexShader", 0, pShader);
        if (_seam.intercept("IDirect3DDevice9::SetVertexShader", hr)) return hr;
        return _real->SetVertexShader(pShader);
    }
    HRESULT STDMETHODCALLTYPE GetVertexShader(IDirect3DVertexShader9** ppShader) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::GetVertexShader", hr)) return hr;
        return _real->GetVertexShader(ppShader);
    }
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantF(UINT reg_idx, const float* data, UINT count) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::SetVertexShaderConstantF", hr)) return hr;
        return _real->SetVertexShaderConstantF(reg_idx, data, count);
    }
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstantF(UINT StartRegister, float* pConstantData,
                                                       UINT Vector4fCount) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::GetVertexShaderConstantF", hr)) return hr;
        return _real->GetVertexShaderConstantF(StartRegister, pConstantData, Vector4fCount);
    }
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantI(UINT reg_idx, const int* data, UINT count) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::SetVertexShaderConstantI", hr)) return hr;
        return _real->SetVertexShaderConstantI(reg_idx, data, count);
    }
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstantI(UINT StartRegister, int* pConstantData,
                                                       UINT Vector4iCount) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::GetVertexShaderConstantI", hr)) return hr;
        return _real->GetVertexShaderConstantI(StartRegister, pConstantData, Vector4iCount);
    }
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantB(UINT reg_idx, const WINBOOL* data, UINT count) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::SetVertexShaderConstantB", hr)) return hr;
        return _real->SetVertexShaderConstantB(reg_idx, data, count);
    }
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstantB(UINT StartRegister, WINBOOL* pConstantData,
                                                       UINT BoolCount) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::GetVertexShaderConstantB", hr)) return hr;
        return _real->GetVertexShaderConstantB(StartRegister, pConstantData, BoolCount);
    }
    HRESULT STDMETHODCALLTYPE SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData,
                                              UINT OffsetInBytes, UINT Stride) override
    {
        // Recorded before the intercept, in call order, with the caller's buffer pointer.
        _seam.streamSources.push_back({StreamNumber, pStreamData, OffsetInBytes, Stride});
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::SetStreamSource", hr)) return hr;
        return _real->SetStreamSource(StreamNumber, pStreamData, OffsetInBytes, Stride);
    }
    HRESULT STDMETHODCALLTYPE GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9** ppStreamData,
                                              UINT* OffsetInBytes, UINT* pStride) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::GetStreamSource", hr)) return hr;
        return _real->GetStreamSource(StreamNumber, ppStreamData, OffsetInBytes, pStride);
    }
    HRESULT STDMETHODCALLTYPE SetStreamSourceFreq(UINT StreamNumber, UINT Divider) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::SetStreamSourceFreq", hr)) return hr;
        return _real->SetStreamSourceFreq(StreamNumber, Divider);
    }
    HRESULT STDMETHODCALLTYPE GetStreamSourceFreq(UINT StreamNumber, UINT* Divider) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::GetStreamSourceFreq", hr)) return hr;
        return _real->GetStreamSourceFreq(StreamNumber, Divider);
    }
    HRESULT STDMETHODCALLTYPE SetIndices(IDirect3DIndexBuffer9* pIndexData) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::SetIndices", hr)) return hr;
        return _real->SetIndices(pIndexData);
    }
    HRESULT STDMETHODCALLTYPE GetIndices(IDirect3DIndexBuffer9** ppIndexData) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::GetIndices", hr)) return hr;
        return _real->GetIndices(ppIndexData);
    }
    HRESULT STDMETHODCALLTYPE CreatePixelShader(const DWORD* byte_code, IDirect3DPixelShader9** shader) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::CreatePixelShader", hr)) return hr;
        return _real->CreatePixelShader(byte_code, shader);
    }
    HRESULT STDMETHODCALLTYPE SetPixelShader(IDirect3DPixelShader9* pShader) override
    {
        HRESULT hr;
        _seam.log("IDirect3DDevice9::SetPixelShader", 0, pShader);
        if (_seam.intercept("IDirect3DDevice9::SetPixelShader", hr)) return hr;
        return _real->SetPixelShader(pShader);
    }
    HRESULT STDMETHODCALLTYPE GetPixelShader(IDirect3DPixelShader9** ppShader) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::GetPixelShader", hr)) return hr;
        return _real->GetPixelShader(ppShader);
    }
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantF(UINT reg_idx, const float* data, UINT count) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::SetPixelShaderConstantF", hr)) return hr;
        return _real->SetPixelShaderConstantF(reg_idx, data, count);
    }
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstantF(UINT StartRegister, float* pConstantData,
                                                      UINT Vector4fCount) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::GetPixelShaderConstantF", hr)) return hr;
        return _real->GetPixelShaderConstantF(StartRegister, pConstantData, Vector4fCount);
    }
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantI(UINT reg_idx, const int* data, UINT count) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::SetPixelShaderConstantI", hr)) return hr;
        return _real->SetPixelShaderConstantI(reg_idx, data, count);
    }
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstantI(UINT StartRegister, int* pConstantData,
                                                      UINT Vector4iCount) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::GetPixelShaderConstantI", hr)) return hr;
        return _real->GetPixelShaderConstantI(StartRegister, pConstantData, Vector4iCount);
    }
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantB(UINT reg_idx, const WINBOOL* data, UINT count) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::SetPixelShaderConstantB", hr)) return hr;
        return _real->SetPixelShaderConstantB(reg_idx, data, count);
    }
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstantB(UINT StartRegister, WINBOOL* pConstantData,
                                                      UINT BoolCount) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::GetPixelShaderConstantB", hr)) return hr;
        return _real->GetPixelShaderConstantB(StartRegister, pConstantData, BoolCount);
    }
    HRESULT STDMETHODCALLTYPE DrawRectPatch(UINT handle, const float* segment_count,
                                            const D3DRECTPATCH_INFO* patch_info) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::DrawRectPatch", hr)) return hr;
        return _real->DrawRectPatch(handle, segment_count, patch_info);
    }
    HRESULT STDMETHODCALLTYPE DrawTriPatch(UINT handle, const float* segment_count,
                                           const D3DTRIPATCH_INFO* patch_info) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::DrawTriPatch", hr)) return hr;
        return _real->DrawTriPatch(handle, segment_count, patch_info);
    }
    HRESULT STDMETHODCALLTYPE DeletePatch(UINT Handle) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::DeletePatch", hr)) return hr;
        return _real->DeletePatch(Handle);
    }
    HRESULT STDMETHODCALLTYPE GetDirect3D(IDirect3D9** ppD3D9) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::GetDirect3D", hr)) return hr;
        // The intercept comes before the null check. On success the seam's wrapping Direct3D
        // object is returned with a reference added, never the real one.
        if (!ppD3D9) return D3DERR_INVALIDCALL;
        *ppD3D9 = _seam.d3d();
        (*ppD3D9)->AddRef();
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* pCaps) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::GetDeviceCaps", hr)) return hr;
        hr = _real->GetDeviceCaps(pCaps);
        if (SUCCEEDED(hr) && pCaps && _seam.editCaps) _seam.editCaps(*pCaps);
        return hr;
    }
    HRESULT STDMETHODCALLTYPE CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::CreateQuery", hr)) return hr;
        hr = _real->CreateQuery(type, query);
        // Queries are wrapped so that their GetData flags and intercepts reach the seam.
        if (SUCCEEDED(hr) && query && *query) *query = _seam.wrapQuery(*query);
        return hr;
    }
    HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override
    {
        // Every state set is recorded in call order, including ones that an injected result then
        // fails.
        _seam.renderStates.emplace_back(state, value);
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::SetRenderState", hr)) return hr;
        return _real->SetRenderState(state, value);
    }
    HRESULT STDMETHODCALLTYPE SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE state, DWORD value) override
    {
        // Each entry holds the sampler, the state and the value.
        _seam.samplerStates.emplace_back(sampler, state, value);
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::SetSamplerState", hr)) return hr;
        return _real->SetSamplerState(sampler, state, value);
    }
    HRESULT STDMETHODCALLTYPE GetRenderTarget(DWORD idx, IDirect3DSurface9** surface) override
    {
        HRESULT hr;
        if (_seam.intercept("IDirect3DDevice9::GetRenderTarget", hr)) return hr;
        // With noRenderTarget set, the call succeeds with a null surface and the real device is
        // not asked.
        if (_seam.noRenderTarget) {
            if (surface) *surface = nullptr;
            return D3D_OK;
        }
        return _real->GetRenderTarget(idx, surface);
    }
};

} // namespace

// Device mode builds two wrappers, one around the given device and one around its Direct3D object.
// The seam owns one reference to each wrapper until it is destroyed.
D3D9Seam::D3D9Seam(IDirect3DDevice9* realDevice)
{
    IDirect3D9* realD3D = nullptr;
    // GetDirect3D adds the reference that the Direct3D wrapper takes over.
    realDevice->GetDirect3D(&realD3D);
    // This AddRef gives the device wrapper a reference of its own, leaving the caller's reference
    // untouched.
    realDevice->AddRef();
    _device = new SeamDevice(*this, realDevice);
    _d3d = new SeamDirect3D9(*this, realD3D);
}

// Factory mode wraps only the Direct3D object. A device is wrapped later, when CreateDevice
// succeeds through it.
D3D9Seam::D3D9Seam(IDirect3D9* realD3D) : _factory(true)
{
    realD3D->AddRef();
    _d3d = new SeamDirect3D9(*this, realD3D);
}

D3D9Seam::~D3D9Seam()
{
    // In factory mode the device wrapper's reference went to CreateDevice's caller, so the seam
    // does not release it. Wrappers that other holders still reference live on after the seam.
    if (!_factory) _device->Release();
    // The seam's own reference to the Direct3D wrapper is dropped here.
    _d3d->Release();
}

// Each call replaces _device with the newest wrapper, which device() and wrappingDevice return
// from then on. The one reference of the returned wrapper belongs to the caller.
IDirect3DDevice9* D3D9Seam::wrapCreatedDevice(IDirect3DDevice9* real)
{
    _device = new SeamDevice(*this, real);
    return _device;
}

// Resets every injected result and hook, and sets cooperativeLevelAfterLoss back to
// DEVICENOTRESET. Call counts and records are kept, since resetCalls is the one that clears those.
void D3D9Seam::clearAll()
{
    _results.clear();
    _resultsFrom.clear();
    editCaps = nullptr;
    checkFormat = nullptr;
    multiSampleType = nullptr;
    queryGetData = nullptr;
    noRenderTarget = false;
    createBufferResult = nullptr;
    createDeviceResult = nullptr;
    editAdapterIdentifier = nullptr;
    lostPresents = 0;
    lostCooperativeLevels = 0;
    notResetCooperativeLevels = 0;
    cooperativeLevelAfterLoss = D3DERR_DEVICENOTRESET;
}

// A call that was never counted gives 0.
int D3D9Seam::calls(const std::string& call) const
{
    auto found = _calls.find(call);
    return found == _calls.end() ? 0 : found->second;
}

// Clears the counts and every record list, including the call log, but leaves the injected results
// and hooks in place.
void D3D9Seam::resetCalls()
{
    _calls.clear();
    bufferCreations.clear();
    draws.clear();
    streamSources.clear();
    declarations.clear();
    renderStates.clear();
    samplerStates.clear();
    getDataFlags.clear();
    gammaRamps.clear();
    callLog.clear();
}

// The count is shared by every seam, not only this one.
int D3D9Seam::liveObjects()
{
    return s_liveObjects;
}

// The call is counted first, so _calls[call] already includes this call. A threshold entry in
// _resultsFrom takes precedence from its Nth call on. For example, with threshold 3, calls 1 and 2
// pass on to _results and call 3 onward get the injected result. A _results entry answers every
// call, and without either entry the caller forwards to the real object.
bool D3D9Seam::intercept(const char* call, HRESULT& result)
{
    count(call);
    auto from = _resultsFrom.find(call);
    if (from != _resultsFrom.end() && _calls[call] >= from->second.first) {
        result = from->second.second;
        return true;
    }
    auto found = _results.find(call);
    if (found == _results.end()) return false;
    result = found->second;
    return true;
}

// The wrapper takes over the reference that the real CreateQuery returned.
IDirect3DQuery9* D3D9Seam::wrapQuery(IDirect3DQuery9* real)
{
    return new SeamQuery(*this, real);
}

// The same hand-over applies to the real state block's reference.
IDirect3DStateBlock9* D3D9Seam::wrapStateBlock(IDirect3DStateBlock9* real)
{
    return new SeamStateBlock(*this, real);
}

} // namespace VeskTest
