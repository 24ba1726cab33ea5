/*
 * Creates and wraps Direct3D 9 surfaces and writes pixels into them. Every creation path ends in
 * RegisterD3DSurface, which takes a reference, copies the surface's description and usage, and
 * sets a resource-object origin. Because registration overwrites both origin and flags, callers
 * that need another origin, creation flags or level data set them afterwards. Only CreateSurface
 * adds the surface's bytes to the device's memory total and marks the wrapper owner. The
 * destructor subtracts them only for an owner whose origin is still a resource object. WritePixels
 * runs ValidateWritePixels, locks the whole surface and copies the image row by row.
 */
#include "gpu/GPUSurface.h"

#include "gpu/GPUDevice.h"
#include "gpu/GPUFormat.h"
#include "gpu/GPUTexture.h"
#include "gpu/GPUUtil.h"

namespace PPFX {

IGPUSurface::IGPUSurface(IGPUDevice* pGPUDevice)
    : IGPUPixelContainer(pGPUDevice), m_uiLevel(0xFFFFFFFFu), m_uiSurfaceIndex(0xFFFFFFFFu)
{
    m_eResourceType = EGPURT_SURFACE;
}

IGPUSurface::~IGPUSurface()
{
    if (m_eOrigin == EGPURO_TEXTURELEVEL && !IsAvailable()) PFX_ASSERT(IsAvailable());
    // Frame-buffer and level wrappers never own memory; a level's bytes are counted by its
    // texture.
    if (m_eOrigin == EGPURO_RESOURCEOBJECT) {
        if (m_bGPUResourceOwner) {
            m_bGPUResourceOwner = false;
            m_pGPUDevice->DecreaseGPUAllocatedMemorySizeInBytes(GetGPUMemorySize(
                m_pixelDesc.m_eFormat, m_pixelDesc.m_uiWidth, m_pixelDesc.m_uiHeight, m_pixelDesc.m_eMultisampleType));
        }
    } else {
        PFX_ASSERT(!IsGPUResourceOwner());
    }
}

IGPUSurface* IGPUSurface::CreateSurface(IGPUDevice* pGPUDevice, uint32_t uiWidth, uint32_t uiHeight,
                                        EGPU_FORMAT eFormat, uint32_t uiUsage, EGPU_MULTISAMPLE eMultisampleType,
                                        uint32_t uiMultisampleQuality, uint32_t uiCreateFlags, HANDLE* pSharedHandle,
                                        uint32_t)
{
    PFX_TRACE(2, "==== IGPUSurface::CreateSurface() ====\n");
    IDirect3DDevice9* pD3DDevice = pGPUDevice->GetD3DDevice();
    IDirect3DSurface9* pD3DSurface = nullptr;
    const D3DFORMAT d3dFormat = static_cast<D3DFORMAT>(eFormat);
    const D3DMULTISAMPLE_TYPE d3dMultisample = static_cast<D3DMULTISAMPLE_TYPE>(eMultisampleType);
    HRESULT hr;
    // Usage is tested in this order, so a usage with both bits set makes a render target.
    if (uiUsage & GPUUSAGE_RENDERTARGET) {
        // The FALSE is Lockable, so the render target made here cannot be locked.
        hr = pD3DDevice->CreateRenderTarget(uiWidth, uiHeight, d3dFormat, d3dMultisample, uiMultisampleQuality, FALSE,
                                            &pD3DSurface, pSharedHandle);
        if (_FAILED(hr)) PFX_ERROR("IGPUSurface::CreateSurface(): pD3DDevice->CreateRenderTarget() failed.\n");
    } else if (uiUsage & GPUUSAGE_DEPTHSTENCIL) {
        // The TRUE is Discard: the depth contents are not preserved once another depth-stencil
        // surface is set.
        hr = pD3DDevice->CreateDepthStencilSurface(uiWidth, uiHeight, d3dFormat, d3dMultisample, uiMultisampleQuality,
                                                   TRUE, &pD3DSurface, pSharedHandle);
        if (_FAILED(hr)) PFX_ERROR("IGPUSurface::CreateSurface(): pD3DDevice->CreateDepthStencilSurface() failed.\n");
    } else {
        // Plain surfaces take neither a multisample type nor the shared handle; the pool comes
        // from the creation flags.
        hr = pD3DDevice->CreateOffscreenPlainSurface(uiWidth, uiHeight, d3dFormat, GPUUTIL_GetD3DPool(uiCreateFlags),
                                                     &pD3DSurface, nullptr);
        if (_FAILED(hr)) PFX_ERROR("IGPUSurface::CreateSurface(): pD3DDevice->CreateOffscreenPlainSurface() failed.\n");
    }
    if (_FAILED(hr)) {
        PFX_ASSERT(_SUCCEEDED(hr));
        return nullptr;
    }

    // Example: 1024 x 768 in a 4-byte format with 4 samples adds 4 x 1024 x 768 x 4 = 12582912
    // bytes.
    const int32_t memorySize = GetGPUMemorySize(eFormat, uiWidth, uiHeight, eMultisampleType);
    pGPUDevice->IncreaseGPUAllocatedMemorySizeInBytes(memorySize);
    IGPUSurface* pGPUSurface = CreateSurface_D3DSurface(pGPUDevice, pD3DSurface, uiUsage, uiCreateFlags, nullptr);
    // Marked owner only once wrapping succeeds, so the destructor subtracts exactly the amount
    // added above.
    if (pGPUSurface) pGPUSurface->SetGPUResourceOwner(true);
    // The wrapper holds its own reference. Dropping the creator's leaves the wrapper's as the only
    // one, or frees the surface if wrapping failed.
    pD3DSurface->Release();
    if (!pGPUSurface) {
        // Nobody owns the surface's bytes any more.
        pGPUDevice->DecreaseGPUAllocatedMemorySizeInBytes(memorySize);
        PFX_ERROR("IGPUSurface::CreateSurface(): CreateSurface_D3DSurface() failed.\n");
        PFX_ASSERT(pGPUSurface);
        return nullptr;
    }
    PFX_TRACE(2, "==== IGPUSurface::CreateSurface() succeeded. ====\n");
    return pGPUSurface;
}

IGPUSurface* IGPUSurface::CreateSurface_D3DSurface(IGPUDevice* pGPUDevice, IDirect3DSurface9* pD3DSurface,
                                                   uint32_t uiUsage, uint32_t uiCreateFlags,
                                                   IDirect3DTexture9* pD3DResourceTexture2D)
{
    PFX_ASSERT(!pD3DResourceTexture2D);
    IGPUSurface* pGPUSurface = PFX_NEW("IGPUSurface") IGPUSurface(pGPUDevice);
    if (!pGPUSurface) return nullptr;
    // A failed registration releases the wrapper's single reference, which destroys it.
    if (_FAILED(pGPUSurface->RegisterD3DSurface(pD3DSurface, uiUsage, pD3DResourceTexture2D))) {
        pGPUSurface->Release();
        return nullptr;
    }
    // Set after registration, because registration resets the flags to zero.
    pGPUSurface->SetCreateFlags(uiCreateFlags);
    return pGPUSurface;
}

IGPUSurface* IGPUSurface::CreateDefaultFrameBufferSurface(IGPUDevice* pGPUDevice, EGPU_RESOURCEORIGIN eType,
                                                          IDirect3DSurface9* pD3DSurface)
{
    PFX_ASSERT(IsDeviceDefaultFrameBuffer(eType));
    const uint32_t uiUsage = eType == EGPURO_DEFAULTBACKBUFFER ? GPUUSAGE_RENDERTARGET : GPUUSAGE_DEPTHSTENCIL;
    IGPUSurface* pGPUSurface = CreateSurface_D3DSurface(pGPUDevice, pD3DSurface, uiUsage, 0, nullptr);
    // Set after wrapping, which had set a resource-object origin. With a frame-buffer origin the
    // destructor skips its memory branch.
    if (pGPUSurface) pGPUSurface->SetOrigin(eType);
    return pGPUSurface;
}

IGPUSurface* IGPUSurface::CreateLevelSurface(IGPUDevice* pGPUDevice, IGPUBaseTexture* pTexture, uint32_t uiLevel,
                                             uint32_t uiSurfaceIndex)
{
    IGPUSurface* pGPUSurface = PFX_NEW("IGPUSurface") IGPUSurface(pGPUDevice);
    if (!pGPUSurface) return nullptr;
    IDirect3DSurface9* pD3DSurface = nullptr;
    IDirect3DBaseTexture9* pD3DBaseTexture = pTexture->GetD3DBaseTexture();
    const D3DRESOURCETYPE rType = pD3DBaseTexture ? pD3DBaseTexture->GetType() : static_cast<D3DRESOURCETYPE>(0);
    // GetSurfaceLevel adds a reference, which is dropped below once the wrapper has taken its own.
    if (rType == D3DRTYPE_TEXTURE)
        static_cast<IDirect3DTexture9*>(pD3DBaseTexture)->GetSurfaceLevel(uiLevel, &pD3DSurface);
    else PFX_ASSERT(rType == D3DRTYPE_TEXTURE);
    PFX_ASSERT(pD3DSurface);
    // The result is not checked; the flags and origin set below override what registration stored.
    pGPUSurface->RegisterD3DSurface(pD3DSurface, 0, nullptr);
    if (pD3DSurface) pD3DSurface->Release();
    pGPUSurface->SetCreateFlags(pTexture->GetCreateFlags());
    pGPUSurface->SetOrigin(EGPURO_TEXTURELEVEL);
    pGPUSurface->SetParentContainer(pTexture);
    pGPUSurface->SetLevel(uiLevel);
    pGPUSurface->SetSurfaceIndex(uiSurfaceIndex);
    return pGPUSurface;
}

HRESULT IGPUSurface::RegisterD3DSurface(IDirect3DSurface9* pD3DSurface, uint32_t,
                                        IDirect3DTexture9* pD3DResourceTexture2D)
{
    PFX_TRACE(2, "==== IGPUSurface::RegisterD3DSurface() ====\n");
    PFX_ASSERT(!pD3DResourceTexture2D);
    if (!pD3DSurface) {
        PFX_ASSERT(pD3DSurface);
        return E_INVALIDARG;
    }
    // Registering a second time replaces the held surface and its reference.
    if (m_pD3DResource) {
        PFX_ASSERT(!m_pD3DResource);
        m_pD3DResource->Release();
        m_pD3DResource = nullptr;
    }
    m_eOrigin = EGPURO_RESOURCEOBJECT;
    D3DSURFACE_DESC ddsd = {};
    pD3DSurface->GetDesc(&ddsd);
    PFX_ASSERT(ddsd.Type == D3DRTYPE_SURFACE);
    m_eD3DResourceType = D3DRTYPE_SURFACE;
    SetPixelDesc(ddsd);
    m_uiCreateFlags = 0;
    // Usage is taken from the surface's own Direct3D usage; the caller's usage argument plays no
    // part.
    m_uiUsage = GPUUSAGE_FromD3DUsage(ddsd.Usage);
    UpdateFormatCapability();
    m_pD3DResource = pD3DSurface;
    pD3DSurface->AddRef();
    PFX_TRACE(2, "==== IGPUSurface::RegisterD3DSurface() succeeded. ====\n");
    return S_OK;
}

HRESULT IGPUSurface::ValidateWritePixels(const void* pImage, uint32_t uiLevel, uint32_t uiSurfaceIndex, bool bReserved)
{
    HRESULT hr = IGPUPixelContainer::ValidateWritePixels(pImage, uiLevel, uiSurfaceIndex, bReserved);
    if (_FAILED(hr)) return hr;
    D3DSURFACE_DESC dsd = {};
    // Without a surface the description stays zeroed, and the size checks below fail.
    if (GetD3DSurface()) GetD3DSurface()->GetDesc(&dsd);
    const GPUPIXELDESC& pd = m_pixelDesc;
    PFX_ASSERT(pd.m_uiWidth == dsd.Width);
    PFX_ASSERT(pd.m_uiHeight == dsd.Height);
    PFX_ASSERT(pd.m_eFormat == static_cast<EGPU_FORMAT>(dsd.Format));
    // Resource-object and level surfaces pass only outside the default pool. Default-pool surfaces
    // and frame-buffer wrappers get E_INVALIDARG.
    if (IsResourceObjectSurface()) {
        if (dsd.Pool != D3DPOOL_DEFAULT) return S_OK;
        PFX_ASSERT(dsd.Pool != D3DPOOL_DEFAULT);
        return E_INVALIDARG;
    }
    PFX_ASSERT(IsResourceObjectSurface());
    return E_INVALIDARG;
}

HRESULT IGPUSurface::WritePixels(const void* pImage, uint32_t uiLevel, uint32_t uiSurfaceIndex, bool bReserved)
{
    HRESULT hr = ValidateWritePixels(pImage, uiLevel, uiSurfaceIndex, bReserved);
    if (_FAILED(hr)) return hr;
    D3DLOCKED_RECT locked;
    // A null rectangle locks the whole surface.
    hr = GetD3DSurface()->LockRect(&locked, nullptr, 0);
    if (_FAILED(hr)) {
        PFX_ASSERT(_SUCCEEDED(hr));
        return hr;
    }
    const GPUPIXELDESC& pd = m_pixelDesc;
    const uint32_t uiPixelSize = GPUFMT_GetPixelSizeInBytes(pd.m_eFormat);
    // Source rows are packed at width x pixel size bytes, while destination rows step by the
    // lock's pitch. Example: width 300 in a 4-byte format reads 1200-byte rows, and Pitch may be
    // larger.
    hr = GPUUTIL_CopyImage(pImage, locked.pBits, pd.m_uiWidth, pd.m_uiHeight, uiPixelSize, false,
                           uiPixelSize * pd.m_uiWidth, static_cast<uint32_t>(locked.Pitch));
    // Unlocked whatever the copy returned.
    GetD3DSurface()->UnlockRect();
    // A format without a known pixel size copies nothing: that is reported, not passed off as written.
    return _FAILED(hr) ? hr : S_OK;
}

} // namespace PPFX
