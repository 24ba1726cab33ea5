// Device wrapper: creation, initialisation, frame buffers, bound surfaces and textures, GPU memory total
// and capability flags.
#include "gpu/GPUDevice.h"

#include "gpu/GPUQuery.h"
#include "gpu/GPUSurface.h"
#include "gpu/GPUTexture.h"
#include "gpu/GPUUtil.h"

#include <cstring>

namespace PPFX {

namespace {

// Process-wide record shared by every wrapper: InitializeDevice clears and refills it, ResetDevice
// may overwrite it, and InitializeDeviceBuffers fills in zero back-buffer sizes, so the last
// writer decides what all wrappers see.
GPUDEVICE_INITPARAM s_InitParam;

// Drops one reference and nulls the pointer, so a second call on the same slot does nothing; a
// null pointer is skipped.
template <typename T>
void SafeRelease(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

} // namespace

// Handed out by reference, so a later initialisation changes what earlier callers read through it.
const GPUDEVICE_INITPARAM& IGPUDevice::GetInitParam()
{
    return s_InitParam;
}

// Starts with every pointer null, every capability flag false, the memory total at zero and the
// state caches at their unknown values; the Direct3D structures are zeroed in the body, so the
// caps and parameter getters report zeros until InitializeDevice fills them.
IGPUDevice::IGPUDevice()
    : m_pD3DDevice(nullptr), m_pD3D(nullptr), m_pSwapChain(nullptr), m_bSupported_DirectoryRenderToSelfTexture(false),
      m_bSupported_FreeToRenderToSelfTexture(false), m_bSupported_DirectoryRenderToSelfMipmap(false),
      m_bSupported_DirectoryFetchFromDepthTexture(false), m_bSupported_DepthTexture(false),
      m_bSupported_RestoreDeviceStates(false), m_bSupported_AsyncAccessRendertarget(false),
      m_bSupported_QueryOcclusion(false), m_pDepthStencilSurface(nullptr), m_pBackBuffer(nullptr),
      m_pDefaultDepthStencil(nullptr), m_GPUAllocatedMemorySizeInBytes(0), m_bOptionFlag(false), m_dwOptionFlag(0),
      m_vOffset2D(0.0f, 0.0f), m_eRenderStateModeCache(EGPURSF_UNKNOWN),
      m_eRenderStateMode(static_cast<EGPU_RENDERSTATEMODE>(0)), m_vBlendFactor(0.0f)
{
    std::memset(&m_D3DCaps, 0, sizeof(m_D3DCaps));
    std::memset(&m_D3DDisplayMode, 0, sizeof(m_D3DDisplayMode));
    std::memset(&m_CreationParameters, 0, sizeof(m_CreationParameters));
    std::memset(&m_PresentParameters, 0, sizeof(m_PresentParameters));
    for (IGPUSurface*& p : m_apRenderTarget) p = nullptr;
    for (IGPUBaseTexture*& p : m_apTexture) p = nullptr;
    for (EGPU_SAMPLERSTATEMODE& e : m_aeSamplerStateModeCache) e = EGPUSSF_UNKNOWN;
}

// Teardown runs from the frame-buffer wrappers and bound targets, through the textures still
// bound, to the swap chain, device and IDirect3D9 last, each SafeRelease dropping the one
// reference this wrapper holds.
IGPUDevice::~IGPUDevice()
{
    UninitializeDeviceBuffers();
    // Textures still bound would otherwise never be released.
    for (IGPUBaseTexture*& p : m_apTexture) SafeRelease(p);
    SafeRelease(m_pSwapChain);
    SafeRelease(m_pD3DDevice);
    SafeRelease(m_pD3D);
    // A non-zero total means the increases and decreases made through this wrapper did not
    // balance; it is only traced and asserted, never corrected.
    const int32_t uiGPUAllocatedMemorySizeInBytes = m_GPUAllocatedMemorySizeInBytes;
    if (uiGPUAllocatedMemorySizeInBytes != 0) {
        PFX_TRACE(1, "IGPUDevice::~IGPUDevice(): uiGPUAllocatedMemorySizeInBytes: %d\n",
                  static_cast<int>(uiGPUAllocatedMemorySizeInBytes));
        PFX_ASSERT(uiGPUAllocatedMemorySizeInBytes == 0);
    }
}

// A wrapper whose initialisation fails is released through its reference count rather than
// deleted, and the caller gets null.
IGPUDevice* IGPUDevice::CreateDevice(const GPUDEVICE_INITPARAM* pParam, IDirect3DDevice9* pD3DDevice)
{
    IGPUDevice* pDevice = PFX_NEW("IGPUDevice") IGPUDevice();
    if (!pDevice) return nullptr;
    if (_FAILED(pDevice->InitializeDevice(pParam, pD3DDevice))) {
        pDevice->Release();
        return nullptr;
    }
    return pDevice;
}

HRESULT IGPUDevice::InitializeDevice(const GPUDEVICE_INITPARAM* pParam, IDirect3DDevice9* pD3DDevice)
{
    PFX_TRACE(1, "==== IGPUDevice::InitializeDevice() ====\n");
    // A wrapper initialised a second time lets go of the frame buffers it wrapped before.
    SafeRelease(m_pBackBuffer);
    SafeRelease(m_pDefaultDepthStencil);
    if (!pD3DDevice) return E_INVALIDARG;
    // Passing the device already held keeps the existing reference; a different device drops the
    // old one, warning if other holders remain, and takes one reference on the new device.
    if (pD3DDevice != m_pD3DDevice) {
        if (m_pD3DDevice) {
            const ULONG remaining = m_pD3DDevice->Release();
            if (remaining != 0) {
                PFX_WARNING("IGPUDevice::InitializeDevice(): m_pD3DDevice reference counter is non-zero: %d.\n",
                            static_cast<int>(remaining));
            }
        }
        m_pD3DDevice = pD3DDevice;
        m_pD3DDevice->AddRef();
    }

    // With a null pParam the record stays cleared, so a reinitialisation without parameters
    // discards an effective back buffer and sizes set earlier.
    s_InitParam.Clear();
    if (pParam) s_InitParam = *pParam;

    // Snapshot of the device: creation parameters, caps, display mode of swap chain 0, swap chain
    // 0 itself with its present parameters, and the IDirect3D9 object; the format checks later
    // read these copies rather than asking the device again.
    m_pD3DDevice->GetCreationParameters(&m_CreationParameters);
    m_pD3DDevice->GetDeviceCaps(&m_D3DCaps);
    m_pD3DDevice->GetDisplayMode(0, &m_D3DDisplayMode);
    // The earlier swap chain and IDirect3D9 references are released before each is fetched again,
    // because GetSwapChain and GetDirect3D each add a reference.
    SafeRelease(m_pSwapChain);
    m_pD3DDevice->GetSwapChain(0, &m_pSwapChain);
    // Without a swap chain the present parameters keep their earlier or zeroed contents.
    if (m_pSwapChain) m_pSwapChain->GetPresentParameters(&m_PresentParameters);
    SafeRelease(m_pD3D);
    m_pD3DDevice->GetDirect3D(&m_pD3D);

    // Caps and state caches are set up only after the frame buffers succeed; on failure they keep
    // their previous values.
    HRESULT hr = InitializeDeviceBuffers();
    if (_FAILED(hr)) {
        PFX_ERROR("IGPUDevice::InitializeDevice(): InitializeDeviceBuffers() failed (E:0x%x).\n",
                  static_cast<unsigned>(hr));
        return hr;
    }
    PFX_TRACE(1, "IGPUDevice::InitializeDevice(): InitializeDeviceBuffers() succeeded.\n");
    InitializeDevice_Caps();
    // Both caches are cleared first (-1 selects every sampler), then the default mode 0 and a zero
    // blend factor are set.
    ResetRenderStateModeCache();
    ResetSamplerStateModeCache(-1);
    SetRenderStateMode(static_cast<EGPU_RENDERSTATEMODE>(0));
    const VECTORT4<float> black(0.0f, 0.0f, 0.0f, 0.0f);
    SetStateModeParameters(&black);
    PFX_TRACE(1, "==== IGPUDevice::InitializeDevice() succeeded. ====\n");
    return S_OK;
}

HRESULT IGPUDevice::GetD3DDeviceBackBuffer(IDirect3DSurface9** ppSurface)
{
    PFX_ASSERT(m_pD3DDevice);
    IDirect3DSurface9* pSurface = nullptr;
    HRESULT hr = S_OK;
    // The caller's surface takes priority and gets its own reference, so the out-parameter always
    // carries a reference the caller owns, whichever source supplied it.
    if (s_InitParam.m_pEffectiveBackBuffer) {
        pSurface = s_InitParam.m_pEffectiveBackBuffer;
        pSurface->AddRef();
    } else {
        hr = m_pD3DDevice->GetRenderTarget(0, &pSurface);
        // Back buffer 0 is fetched only when render target 0 yielded no surface; the code returned
        // is still that of GetRenderTarget.
        if (!pSurface) m_pD3DDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &pSurface);
    }
    if (ppSurface) *ppSurface = pSurface;
    else SafeRelease(pSurface);
    return hr;
}

HRESULT IGPUDevice::GetD3DDeviceDepthStencilSurface(IDirect3DSurface9** ppSurface)
{
    PFX_ASSERT(m_pD3DDevice);
    IDirect3DSurface9* pSurface = nullptr;
    // The result is not checked: a device without a depth buffer yields a null surface and S_OK.
    m_pD3DDevice->GetDepthStencilSurface(&pSurface);
    if (ppSurface) *ppSurface = pSurface;
    else SafeRelease(pSurface);
    return S_OK;
}

HRESULT IGPUDevice::InitializeDeviceBuffers()
{
    PFX_TRACE(2, "==== IGPUDevice::InitializeDeviceBuffers() ====\n");
    // Overwritten without release: InitializeDevice releases both beforehand and ResetDevice does
    // so through UninitializeDeviceBuffers.
    m_pBackBuffer = nullptr;
    m_pDefaultDepthStencil = nullptr;

    GPUVIEWPORT viewport;
    GetViewport(&viewport);
    // Only zero sizes are filled, e.g. width 0 with a 1280 x 720 viewport becomes 1280; since the
    // record persists, later calls keep 1280 unless a new record arrives.
    if (s_InitParam.m_uiBackBufferWidth == 0) s_InitParam.m_uiBackBufferWidth = viewport.Width;
    if (s_InitParam.m_uiBackBufferHeight == 0) s_InitParam.m_uiBackBufferHeight = viewport.Height;

    IDirect3DSurface9* pD3DSurface = nullptr;
    HRESULT hr = GetD3DDeviceBackBuffer(&pD3DSurface);
    // A failing call and a successful call that gave no surface both end initialisation; the
    // latter is turned into E_FAIL.
    if (_FAILED(hr) || !pD3DSurface) {
        PFX_ERROR("IGPUDevice::InitializeDeviceBuffers(): GetD3DDeviceBackBuffer() failed (E:0x%x).\n"
                  "Effective backbuffer must be set as the render target.\n",
                  static_cast<unsigned>(hr));
        if (_SUCCEEDED(hr)) {
            PFX_ASSERT(!pD3DSurface);
            hr = E_FAIL;
        }
        SafeRelease(pD3DSurface);
        return hr;
    }
    // The local reference fetched above is dropped right after wrapping.
    m_pBackBuffer = IGPUSurface::CreateDefaultFrameBufferSurface(this, EGPURO_DEFAULTBACKBUFFER, pD3DSurface);
    SafeRelease(pD3DSurface);

    // A missing depth-stencil surface is not an error: m_pDefaultDepthStencil stays null and null
    // is bound below.
    GetD3DDeviceDepthStencilSurface(&pD3DSurface);
    if (pD3DSurface) {
        m_pDefaultDepthStencil =
            IGPUSurface::CreateDefaultFrameBufferSurface(this, EGPURO_DEFAULTDEPTHSTENCIL, pD3DSurface);
        SafeRelease(pD3DSurface);
    }

    if (m_pBackBuffer) {
        // The full viewport covers the whole back-buffer wrapper, e.g. 1920 x 1080 from zero
        // offsets with depth 0 to 1; without a wrapper it keeps its earlier value.
        GPUUtil_SetViewport(&m_FullViewport, m_pBackBuffer->RefPixelDesc().m_uiWidth,
                            m_pBackBuffer->RefPixelDesc().m_uiHeight, 0, 0, 0.0f, 1.0f);
    }
    SetOptionFlag(false, 0);
    SetOffset2D(0.0f, 0.0f);

    // Both bindings are attempted even if the first fails; when both fail, the depth-stencil code
    // is returned.
    HRESULT hrKept = S_OK;
    // Binding through SetRenderTarget gives entry 0 its own reference; a null m_pBackBuffer binds
    // the device's back buffer 0 instead and leaves entry 0 empty.
    hr = SetRenderTarget(0, m_pBackBuffer, 0);
    if (_FAILED(hr)) {
        PFX_ERROR("IGPUDevice::InitializeDeviceBuffers(): SetRenderTarget() failed (E:0x%x).\n",
                  static_cast<unsigned>(hr));
        hrKept = hr;
    }
    hr = SetDepthStencilSurface(m_pDefaultDepthStencil);
    if (_FAILED(hr)) {
        PFX_ERROR("IGPUDevice::InitializeDeviceBuffers(): SetDepthStencilSurface() failed (E:0x%x).\n",
                  static_cast<unsigned>(hr));
        hrKept = hr;
    }
    if (_FAILED(hrKept)) return hrKept;
    PFX_TRACE(2, "==== IGPUDevice::InitializeDeviceBuffers() succeeded. ====\n");
    return S_OK;
}

HRESULT IGPUDevice::UninitializeDeviceBuffers()
{
    // Only the render-target and depth slots and the frame-buffer wrappers are released; texture
    // slots stay bound until SetTexture or destruction.
    for (IGPUSurface*& p : m_apRenderTarget) SafeRelease(p);
    SafeRelease(m_pDepthStencilSurface);
    SafeRelease(m_pBackBuffer);
    SafeRelease(m_pDefaultDepthStencil);
    return S_OK;
}

HRESULT IGPUDevice::InitializeDevice_Caps()
{
    // Fixed answers except two: restoring device states is always reported as supported, and
    // occlusion-query support is asked of the device.
    m_bSupported_DirectoryRenderToSelfTexture = false;
    m_bSupported_FreeToRenderToSelfTexture = false;
    m_bSupported_DirectoryRenderToSelfMipmap = false;
    m_bSupported_DirectoryFetchFromDepthTexture = false;
    m_bSupported_DepthTexture = false;
    m_bSupported_RestoreDeviceStates = true;
    m_bSupported_AsyncAccessRendertarget = false;
    m_bSupported_QueryOcclusion = IGPUQueryOcclusion::IsSupported(m_pD3DDevice);
    return S_OK;
}

HRESULT IGPUDevice::IsSameDevice(IGPUDevice* pOther)
{
    // A null other device counts as the same; any other wrapper fails, even one wrapping the same
    // Direct3D device.
    if (!pOther) return S_OK;
    if (pOther != this || pOther->GetD3DDevice() != m_pD3DDevice) return E_FAIL;
    return S_OK;
}

HRESULT IGPUDevice::TestCooperativeLevel()
{
    // The device's lost or reset state is passed straight through; no buffer handling happens
    // here.
    return m_pD3DDevice->TestCooperativeLevel();
}

HRESULT IGPUDevice::ResetDevice(const GPUDEVICE_INITPARAM* pParam)
{
    // A null pParam keeps the record, including sizes filled in at the first initialisation, so
    // different sizes after a resize arrive only through pParam.
    if (pParam) s_InitParam = *pParam;
    // Only the frame-buffer wrappers are rebuilt; caps, swap chain, present parameters and state
    // caches keep their values from InitializeDevice.
    UninitializeDeviceBuffers();
    const HRESULT hr = InitializeDeviceBuffers();
    return _FAILED(hr) ? hr : S_OK;
}

HRESULT IGPUDevice::SetRenderTarget(uint32_t uiRenderTargetIndex, IGPUSurface* pRenderTarget, uint32_t)
{
    // The entries stop at NUM_MRTS: a larger index would be stored past them.
    if (uiRenderTargetIndex >= NUM_MRTS) {
        PFX_ASSERT(uiRenderTargetIndex < NUM_MRTS);
        return E_INVALIDARG;
    }
    HRESULT hr = S_OK;
    // An unavailable wrapper is rejected before anything reaches the device.
    if (pRenderTarget) {
        if (!pRenderTarget->IsAvailable()) {
            PFX_ASSERT(pRenderTarget->IsAvailable());
            return E_INVALIDARG;
        }
        hr = m_pD3DDevice->SetRenderTarget(uiRenderTargetIndex, pRenderTarget->GetD3DSurface());
    } else if (uiRenderTargetIndex == 0) {
        IDirect3DSurface9* pBackBuffer = nullptr;
        hr = m_pD3DDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &pBackBuffer);
        if (pBackBuffer) {
            hr = m_pD3DDevice->SetRenderTarget(0, pBackBuffer);
            pBackBuffer->Release();
        }
    } else if (uiRenderTargetIndex < m_D3DCaps.NumSimultaneousRTs) {
        hr = m_pD3DDevice->SetRenderTarget(uiRenderTargetIndex, nullptr);
    }
    if (_FAILED(hr)) {
        PFX_ERROR("IGPUDevice::SetRenderTarget(): GetD3DDevice()->SetRenderTarget() failed.\n");
        PFX_ASSERT(_SUCCEEDED(hr));
        return hr;
    }
    // The new target gains its reference before the old one is released, so rebinding the surface
    // already in the slot cannot drop its last reference in between.
    if (pRenderTarget) pRenderTarget->AddRef();
    SafeRelease(m_apRenderTarget[uiRenderTargetIndex]);
    m_apRenderTarget[uiRenderTargetIndex] = pRenderTarget;
    return hr;
}

HRESULT IGPUDevice::SetDepthStencilSurface(IGPUSurface* pSurface)
{
    const HRESULT hr = m_pD3DDevice->SetDepthStencilSurface(pSurface ? pSurface->GetD3DSurface() : nullptr);
    if (_FAILED(hr)) {
        PFX_ERROR("IGPUDevice::SetDepthStencilSurface(): GetD3DDevice()->SetDepthStencilSurface() failed.\n");
        PFX_ASSERT(_SUCCEEDED(hr));
        return hr;
    }
    // Same ordering as SetRenderTarget; a null surface unbinds the depth buffer and empties the
    // slot.
    if (pSurface) pSurface->AddRef();
    SafeRelease(m_pDepthStencilSurface);
    m_pDepthStencilSurface = pSurface;
    return hr;
}

HRESULT IGPUDevice::AcquireRenderTarget(uint32_t uiRenderTargetIndex, IGPUSurface** ppRenderTarget)
{
    if (uiRenderTargetIndex >= NUM_MRTS) {
        PFX_ASSERT(uiRenderTargetIndex < NUM_MRTS);
        return E_INVALIDARG;
    }
    if (!ppRenderTarget) {
        PFX_ASSERT(ppRenderTarget);
        return E_INVALIDARG;
    }
    *ppRenderTarget = m_apRenderTarget[uiRenderTargetIndex];
    // An empty slot leaves null in the out-parameter and returns D3DERR_NOTFOUND; otherwise the
    // caller owns the added reference.
    if (!*ppRenderTarget) return D3DERR_NOTFOUND;
    (*ppRenderTarget)->AddRef();
    return S_OK;
}

HRESULT IGPUDevice::AcquireDepthStencilSurface(IGPUSurface** ppDepthStencilSurface)
{
    if (!ppDepthStencilSurface) {
        PFX_ASSERT(ppDepthStencilSurface);
        return E_INVALIDARG;
    }
    *ppDepthStencilSurface = m_pDepthStencilSurface;
    if (!*ppDepthStencilSurface) return D3DERR_NOTFOUND;
    (*ppDepthStencilSurface)->AddRef();
    return S_OK;
}

HRESULT IGPUDevice::GetBackBuffer(IGPUSurface** ppSurface)
{
    // A null out-pointer is accepted with S_OK; a missing back buffer yields null with S_OK rather
    // than an error.
    if (!ppSurface) return S_OK;
    *ppSurface = m_pBackBuffer;
    if (*ppSurface) (*ppSurface)->AddRef();
    return S_OK;
}

HRESULT IGPUDevice::SetTexture(uint32_t uiSamplerIndex, IGPUBaseTexture* pTexture)
{
    if (uiSamplerIndex >= NUM_SAMPLERS) {
        PFX_ASSERT(uiSamplerIndex < NUM_SAMPLERS);
        return E_INVALIDARG;
    }
    const HRESULT hr = m_pD3DDevice->SetTexture(uiSamplerIndex, pTexture ? pTexture->GetD3DBaseTexture() : nullptr);
    if (_FAILED(hr)) {
        PFX_ERROR("IGPUDevice::SetTexture(): GetD3DDevice()->SetTexture() failed.\n");
        PFX_ASSERT(_SUCCEEDED(hr));
        return hr;
    }
    // Reference order as in SetRenderTarget; a null texture unbinds the sampler and empties the
    // slot.
    if (pTexture) pTexture->AddRef();
    SafeRelease(m_apTexture[uiSamplerIndex]);
    m_apTexture[uiSamplerIndex] = pTexture;
    return hr;
}

HRESULT IGPUDevice::GetTexture(uint32_t uiSamplerIndex, IGPUBaseTexture** ppTexture)
{
    if (uiSamplerIndex >= NUM_SAMPLERS) {
        PFX_ASSERT(uiSamplerIndex < NUM_SAMPLERS);
        return E_INVALIDARG;
    }
    if (!ppTexture) {
        PFX_ASSERT(ppTexture);
        return E_INVALIDARG;
    }
    *ppTexture = m_apTexture[uiSamplerIndex];
    // As with AcquireRenderTarget: null and D3DERR_NOTFOUND for an empty slot, else one reference
    // for the caller.
    if (!*ppTexture) return D3DERR_NOTFOUND;
    (*ppTexture)->AddRef();
    return S_OK;
}

void IGPUDevice::IncreaseGPUAllocatedMemorySizeInBytes(int32_t n)
{
    // Signed 32-bit running total: a decrease larger than the total, or a sum past the int32_t
    // range, is caught only by the assertion.
    m_GPUAllocatedMemorySizeInBytes += n;
    PFX_ASSERT(m_GPUAllocatedMemorySizeInBytes >= 0);
}

void IGPUDevice::DecreaseGPUAllocatedMemorySizeInBytes(int32_t n)
{
    m_GPUAllocatedMemorySizeInBytes -= n;
    PFX_ASSERT(m_GPUAllocatedMemorySizeInBytes >= 0);
}

bool IGPUDevice::IsSupported_Texture_NonPow2Unconditional() const
{
    PFX_ASSERT(m_pD3DDevice);
    // Unconditional non-power-of-two support means the POW2 restriction bit is clear;
    // NonPow2Conditional reports the conditional bit, which may be set together with POW2.
    return !(m_D3DCaps.TextureCaps & D3DPTEXTURECAPS_POW2);
}

bool IGPUDevice::IsSupported_Texture_NonPow2Conditional() const
{
    PFX_ASSERT(m_pD3DDevice);
    return (m_D3DCaps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) != 0;
}

bool IGPUDevice::IsSupported_Texture_NonPow2() const
{
    return IsSupported_Texture_NonPow2Conditional() || IsSupported_Texture_NonPow2Unconditional();
}

bool IGPUDevice::IsSupported_TextureAddress_Border() const
{
    PFX_ASSERT(m_pD3DDevice);
    return (m_D3DCaps.TextureAddressCaps & D3DPTADDRESSCAPS_BORDER) != 0;
}

bool IGPUDevice::IsSupported_TextureAddress_Mirror() const
{
    PFX_ASSERT(m_pD3DDevice);
    return (m_D3DCaps.TextureAddressCaps & D3DPTADDRESSCAPS_MIRROR) != 0;
}

bool IGPUDevice::IsSupported_TextureAddress_MirrorOnce() const
{
    PFX_ASSERT(m_pD3DDevice);
    return (m_D3DCaps.TextureAddressCaps & D3DPTADDRESSCAPS_MIRRORONCE) != 0;
}

bool IGPUDevice::IsSupported_ShaderModel3() const
{
    PFX_ASSERT(m_pD3DDevice);
    // The version word holds the major number in bits 8 to 15 and the minor in bits 0 to 7 under a
    // fixed upper word, so an unsigned comparison orders versions, 2.0 falling below 3.0.
    return static_cast<uint32_t>(m_D3DCaps.PixelShaderVersion) >= static_cast<uint32_t>(D3DPS_VERSION(3, 0));
}

DWORD IGPUDevice::GetPixelShaderVersion() const
{
    PFX_ASSERT(m_pD3DDevice);
    return m_D3DCaps.PixelShaderVersion;
}

} // namespace PPFX
