/*
 * Wraps Direct3D 9 2D textures, with one surface wrapper per mip level, and writes pixels into
 * them. CreateTexture makes the texture, adds each level's bytes to the device's total and passes
 * it to RegisterD3DTexture. RegisterD3DTexture takes a reference, copies level 0's description and
 * the level count, and builds the level-surface array. The level surfaces point back at the
 * texture, so Release frees them before the last reference goes. The destructor then drops the
 * texture and, for an owner, subtracts each level's bytes. Sampler state is one value: filter mode
 * in bits 0 and 1, address mode in bits 2 and 3.
 */
#include "gpu/GPUTexture.h"

#include "gpu/GPUDevice.h"
#include "gpu/GPUFormat.h"
#include "gpu/GPUSurface.h"
#include "gpu/GPUUtil.h"

#include <cstring>

namespace PPFX {

// ---- IGPUBaseTexture -----------------------------------------------------------------------------------

IGPUBaseTexture::IGPUBaseTexture(IGPUDevice* pGPUDevice)
    : IGPUPixelContainer(pGPUDevice), m_eSamplerStateMode(EGPUSSF_UNKNOWN), m_uiNumMipLevels(0)
{
    m_eResourceType = EGPURT_BASETEXTURE;
}

uint32_t IGPUBaseTexture::Release()
{
    // On the last reference the level surfaces go first, since each holds this texture as its
    // parent container.
    if (m_nRefCount == 1) {
        const HRESULT hr = ReleaseLevelSurfacesAttachToTexture();
        PFX_ASSERT(_SUCCEEDED(hr));
    }
    return IGPUInterface::Release();
}

HRESULT IGPUBaseTexture::WritePixels(const void*, uint32_t, uint32_t, bool)
{
    // Base textures take no pixels; IGPUTexture overrides this.
    PFX_ASSERT(false);
    return E_FAIL;
}

uint32_t IGPUBaseTexture::GetLevelCount()
{
    return m_uiNumMipLevels;
}

void IGPUBaseTexture::UnsupportedOperation()
{
    PFX_ASSERT(false);
}

uint32_t IGPUBaseTexture::GetReserved()
{
    return 0;
}

HRESULT IGPUBaseTexture::SetSamplerStateMode(EGPU_SAMPLERSTATEMODE eStateMode)
{
    // The accepted range includes EGPUSSF_MAX itself.
    if (eStateMode < 0 || eStateMode > EGPUSSF_MAX) {
        PFX_ASSERT(eStateMode >= 0 && eStateMode <= EGPUSSF_MAX);
        return E_INVALIDARG;
    }
    m_eSamplerStateMode = eStateMode;
    return S_OK;
}

EGPU_SAMPLERSTATEMODE IGPUBaseTexture::GetSamplerStateMode()
{
    return m_eSamplerStateMode;
}

HRESULT IGPUBaseTexture::SetSamplerFilterMode(int eFilterMode)
{
    if (eFilterMode < 0 || eFilterMode >= EGPUSSF_FILTER_NUM) {
        PFX_ASSERT(eFilterMode >= 0 && eFilterMode < EGPUSSF_FILTER_NUM);
        return E_INVALIDARG;
    }
    // Replaces bits 0 and 1 only. Example: mode 6 (filter 2, address 1) with filter 1 gives (6 &
    // ~3) | 1 = 5.
    return SetSamplerStateMode(static_cast<EGPU_SAMPLERSTATEMODE>((GetSamplerStateMode() & ~3) | eFilterMode));
}

HRESULT IGPUBaseTexture::SetSamplerAddressMode(int eAddressMode)
{
    if (eAddressMode < 0 || eAddressMode >= EGPUSSF_ADDRESS_NUM) {
        PFX_ASSERT(eAddressMode >= 0 && eAddressMode < EGPUSSF_ADDRESS_NUM);
        return E_INVALIDARG;
    }
    // Replaces bits 2 and 3 only. Example: mode 5 with address 2 gives (5 & ~12) | (2 << 2) = 9.
    return SetSamplerStateMode(static_cast<EGPU_SAMPLERSTATEMODE>((GetSamplerStateMode() & ~12) | (eAddressMode << 2)));
}

int IGPUBaseTexture::GetSamplerFilterMode()
{
    return GetSamplerStateMode() & 3;
}

int IGPUBaseTexture::GetSamplerAddressMode()
{
    return (GetSamplerStateMode() & 12) >> 2;
}

HRESULT IGPUBaseTexture::ApplySamplerStateMode(uint32_t uiSamplerIndex, bool bUseCache)
{
    // The device applies the combined mode; bUseCache is passed through unchanged.
    return m_pGPUDevice->ApplySamplerStateMode(uiSamplerIndex, GetSamplerStateMode(), bUseCache);
}

// ---- IGPUTexture ---------------------------------------------------------------------------------------

IGPUTexture::IGPUTexture(IGPUDevice* pGPUDevice) : IGPUBaseTexture(pGPUDevice), m_apGPUSurfaceMipmap(nullptr)
{
    m_eResourceType = EGPURT_TEXTURE;
}

IGPUTexture::~IGPUTexture()
{
    // Drops the reference taken by RegisterD3DTexture.
    if (m_pD3DResource) {
        m_pD3DResource->Release();
        m_pD3DResource = nullptr;
    }
    if (m_bGPUResourceOwner) {
        m_bGPUResourceOwner = false;
        // Uses the level count recorded at registration, so a wrapper with no recorded levels
        // subtracts nothing. Sizes come from GPUUTIL_GetMipLevelSize, without multisampling.
        for (uint32_t i = 0; i < m_uiNumMipLevels; ++i) {
            m_pGPUDevice->DecreaseGPUAllocatedMemorySizeInBytes(
                GetGPUMemorySize(m_pixelDesc.m_eFormat, GPUUTIL_GetMipLevelSize(m_pixelDesc.m_uiWidth, i),
                                 GPUUTIL_GetMipLevelSize(m_pixelDesc.m_uiHeight, i), GPUMULTISAMPLE_NONE));
        }
    }
}

IGPUTexture* IGPUTexture::CreateTexture(IGPUDevice* pGPUDevice, uint32_t uiWidth, uint32_t uiHeight, uint32_t uiLevels,
                                        EGPU_FORMAT eFormat, EGPU_MULTISAMPLE, uint32_t, uint32_t uiUsage,
                                        uint32_t uiCreateFlags)
{
    // Zero width or height creates nothing and counts nothing.
    if (!uiWidth || !uiHeight) return nullptr;
    const uint32_t d3dUsage = GPUUSAGE_FromD3DUsage(uiUsage);
    D3DPOOL pool = GPUUTIL_GetD3DPool(uiCreateFlags);
    // When the flags leave the pool unspecified, render-target and depth-stencil textures go to
    // the default pool and all others to the managed pool.
    if (pool == D3DPOOL_FORCE_DWORD)
        pool = (uiUsage & (GPUUSAGE_RENDERTARGET | GPUUSAGE_DEPTHSTENCIL)) ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED;

    IDirect3DDevice9* pD3DDevice = pGPUDevice->GetD3DDevice();
    IDirect3DTexture9* pD3DTexture = nullptr;
    HRESULT hr = pD3DDevice->CreateTexture(uiWidth, uiHeight, uiLevels, d3dUsage, static_cast<D3DFORMAT>(eFormat), pool,
                                           &pD3DTexture, nullptr);
    if (_FAILED(hr)) {
        PFX_ERROR("pD3DDevice->IGPUTexture::CreateTexture(): pD3DDevice->CreateTexture() failed.\n");
        PFX_ASSERT(_SUCCEEDED(hr));
        return nullptr;
    }
    // Uses Direct3D's actual level count, which is the full chain when uiLevels is 0. Example: 256
    // x 256 in a 4-byte format adds 262144 bytes for level 0, then 65536 for the 128 x 128 level,
    // and so on.
    const uint32_t nLevels = pD3DTexture->GetLevelCount();
    for (uint32_t i = 0; i < nLevels; ++i) {
        D3DSURFACE_DESC ddsd = {};
        pD3DTexture->GetLevelDesc(i, &ddsd);
        PFX_ASSERT(eFormat == static_cast<EGPU_FORMAT>(ddsd.Format));
        pGPUDevice->IncreaseGPUAllocatedMemorySizeInBytes(
            GetGPUMemorySize(eFormat, ddsd.Width, ddsd.Height, GPUMULTISAMPLE_NONE));
    }

    IGPUTexture* pGPUTexture = PFX_NEW("IGPUTexture") IGPUTexture(pGPUDevice);
    if (!pGPUTexture) {
        // Nobody owns the texture's bytes any more.
        for (uint32_t i = 0; i < nLevels; ++i) {
            D3DSURFACE_DESC ddsd = {};
            pD3DTexture->GetLevelDesc(i, &ddsd);
            pGPUDevice->DecreaseGPUAllocatedMemorySizeInBytes(
                GetGPUMemorySize(eFormat, ddsd.Width, ddsd.Height, GPUMULTISAMPLE_NONE));
        }
        pD3DTexture->Release();
        return nullptr;
    }
    hr = pGPUTexture->RegisterD3DTexture(pD3DTexture);
    // Marked owner whether or not registration succeeded. The destructor then subtracts bytes for
    // each level that registration recorded.
    pGPUTexture->SetGPUResourceOwner(true);
    // The wrapper keeps its own reference; the creator's is dropped.
    pD3DTexture->Release();
    if (_FAILED(hr)) {
        pGPUTexture->Release();
        return nullptr;
    }
    return pGPUTexture;
}

HRESULT IGPUTexture::RegisterD3DTexture(IDirect3DBaseTexture9* pD3DBaseTexture)
{
    if (!pD3DBaseTexture) {
        PFX_ASSERT(pD3DBaseTexture);
        return E_INVALIDARG;
    }
    const D3DRESOURCETYPE rType = pD3DBaseTexture->GetType();
    if (rType != D3DRTYPE_TEXTURE) {
        PFX_ASSERT(rType == D3DRTYPE_TEXTURE);
        return E_INVALIDARG;
    }
    // Registering again replaces the texture held before.
    if (m_pD3DResource) {
        m_pD3DResource->Release();
        m_pD3DResource = nullptr;
    }
    m_eOrigin = EGPURO_TEXTURE;
    IDirect3DTexture9* pD3DTexture = static_cast<IDirect3DTexture9*>(pD3DBaseTexture);
    D3DSURFACE_DESC ddsd = {};
    // The texture's pixel description is taken from level 0; each level surface carries its own.
    pD3DTexture->GetLevelDesc(0, &ddsd);
    const uint32_t nLevels = pD3DBaseTexture->GetLevelCount();
    m_eD3DResourceType = D3DRTYPE_TEXTURE;
    SetPixelDesc(ddsd);
    m_uiUsage = GPUUSAGE_FromD3DUsage(ddsd.Usage);
    m_uiNumMipLevels = nLevels;
    UpdateFormatCapability();
    PFX_ASSERT(!m_pD3DResource);
    m_pD3DResource = pD3DTexture;
    pD3DTexture->AddRef();

    // Needs m_pD3DResource and m_uiNumMipLevels set above, because each level surface reads the
    // texture's Direct3D texture and the loop runs over the level count.
    HRESULT hr = CreateLevelSurfacesAttachToTexture();
    if (_FAILED(hr)) {
        ReleaseLevelSurfacesAttachToTexture();
        PFX_ASSERT(_SUCCEEDED(hr));
        return hr;
    }
    // A fresh registration resets the sampler state to mode 0 (filter 0, address 0).
    SetSamplerStateMode(static_cast<EGPU_SAMPLERSTATEMODE>(0));
    return S_OK;
}

HRESULT IGPUTexture::CreateLevelSurfacesAttachToTexture()
{
    PFX_TRACE(2, "==== IGPUTexture::CreateLevelSurfacesAttachToTexture() ====\n");
    const uint32_t uiNumLevels = GetLevelCount();
    if (uiNumLevels < 1) {
        PFX_ASSERT(uiNumLevels >= 1);
        return E_UNEXPECTED;
    }
    PFX_ASSERT(!m_apGPUSurfaceMipmap);
    // One slot per level. Each slot gets a level surface with surface index 0, whose single
    // reference belongs to this array.
    m_apGPUSurfaceMipmap = PFX_NEW_ARRAY(IGPUSurface*, uiNumLevels);
    if (!m_apGPUSurfaceMipmap) return E_OUTOFMEMORY;
    for (uint32_t i = 0; i < uiNumLevels; ++i) {
        m_apGPUSurfaceMipmap[i] = IGPUSurface::CreateLevelSurface(m_pGPUDevice, this, i, 0);
        PFX_ASSERT(m_apGPUSurfaceMipmap[i]);
    }
    PFX_TRACE(2, "==== IGPUTexture::CreateLevelSurfacesAttachToTexture() succeeded. ====\n");
    return S_OK;
}

HRESULT IGPUTexture::ReleaseLevelSurfacesAttachToTexture()
{
    const uint32_t uiNumLevels = GetLevelCount();
    if (uiNumLevels < 1) {
        PFX_ASSERT(uiNumLevels >= 1);
        return E_UNEXPECTED;
    }
    // Nothing to free if the array was never built or has already been freed.
    if (!m_apGPUSurfaceMipmap) return S_OK;
    for (uint32_t i = 0; i < uiNumLevels; ++i) {
        IGPUSurface* pSurface = m_apGPUSurfaceMipmap[i];
        if (!pSurface) continue;
        // A level still referenced elsewhere outlives this Release. It is checked not to be bound
        // as a render target or depth-stencil surface, then marked unavailable and its parent
        // pointer is cleared.
        if (pSurface->GetRefCount() > 1) {
            PFX_WARNING("IGPUTexture::ReleaseLevelSurfacesAttachToTexture(): m_apGPUSurfaceMipmap[%d]->GetRefCount() "
                        "reference counter is non-zero: %d.\n",
                        static_cast<int>(i), static_cast<int>(pSurface->GetRefCount()));
            for (uint32_t rt = 0; rt < IGPUDevice::NUM_MRTS; ++rt) {
                IGPUSurface* pRenderTarget = m_pGPUDevice->GetRenderTarget(rt);
                PFX_ASSERT(pRenderTarget != m_apGPUSurfaceMipmap[i]);
            }
            IGPUSurface* pDepthStencil = m_pGPUDevice->GetDepthStencilSurface();
            PFX_ASSERT(pDepthStencil != m_apGPUSurfaceMipmap[i]);
            PFX_ASSERT(m_apGPUSurfaceMipmap[i]->GetRefCount() <= 1);
            pSurface->SetAvailable(false);
            pSurface->SetParentContainer(nullptr);
        }
        pSurface->Release();
        m_apGPUSurfaceMipmap[i] = nullptr;
    }
    PFX_DELETE_ARRAY(m_apGPUSurfaceMipmap);
    m_apGPUSurfaceMipmap = nullptr;
    return S_OK;
}

HRESULT IGPUTexture::GetSurfaceLevel(uint32_t uiLevel, IGPUSurface** ppSurfaceLevel)
{
    if (!ppSurfaceLevel) {
        PFX_ASSERT(ppSurfaceLevel);
        return E_INVALIDARG;
    }
    const uint32_t nMipLevels = GetLevelCount();
    if (uiLevel >= nMipLevels) {
        PFX_ASSERT(uiLevel < nMipLevels);
        return E_INVALIDARG;
    }
    if (!m_apGPUSurfaceMipmap || !m_apGPUSurfaceMipmap[uiLevel]) {
        PFX_ASSERT(m_apGPUSurfaceMipmap);
        PFX_ASSERT(m_apGPUSurfaceMipmap && m_apGPUSurfaceMipmap[uiLevel]);
        *ppSurfaceLevel = nullptr;
        return E_UNEXPECTED;
    }
    *ppSurfaceLevel = m_apGPUSurfaceMipmap[uiLevel];
    (*ppSurfaceLevel)->AddRef();
    return S_OK;
}

HRESULT IGPUTexture::GetLevelPixelDesc(uint32_t uiLevel, GPUPIXELDESC* pPixelDesc)
{
    if (!pPixelDesc) {
        PFX_ASSERT(pPixelDesc);
        return E_INVALIDARG;
    }
    const uint32_t nMipLevels = GetLevelCount();
    // An out-of-range level and a missing level surface both give E_INVALIDARG.
    IGPUSurface* pSurface = uiLevel < nMipLevels ? GetLevelSurface(uiLevel) : nullptr;
    if (!pSurface) {
        PFX_ASSERT(uiLevel < nMipLevels);
        return E_INVALIDARG;
    }
    return pSurface->GetPixelDesc(pPixelDesc);
}

IGPUSurface* IGPUTexture::GetLevelSurface(uint32_t uiLevel) const
{
    // Returns a borrowed pointer; no reference is added.
    if (uiLevel >= GetNumMipLevels() || !m_apGPUSurfaceMipmap) {
        PFX_RUNTIME_ASSERT(uiLevel < GetNumMipLevels());
        return nullptr;
    }
    return m_apGPUSurfaceMipmap[uiLevel];
}

IGPUSurface** IGPUTexture::GetLevelSurfaceArray() const
{
    PFX_RUNTIME_ASSERT(m_apGPUSurfaceMipmap);
    return m_apGPUSurfaceMipmap;
}

HRESULT IGPUTexture::WritePixels(const void* pImage, uint32_t uiLevel, uint32_t uiSurfaceIndex, bool bReserved)
{
    HRESULT hr = ValidateWritePixels(pImage, uiLevel, uiSurfaceIndex, bReserved);
    if (_FAILED(hr)) return hr;
    if (uiLevel >= GetNumMipLevels()) {
        PFX_RUNTIME_ASSERT(uiLevel < GetNumMipLevels());
        return E_INVALIDARG;
    }
    D3DSURFACE_DESC dsd = {};
    GetD3DTexture()->GetLevelDesc(uiLevel, &dsd);
    // Outside the default pool the level can be locked, so its surface writes the pixels itself.
    if (dsd.Pool != D3DPOOL_DEFAULT) {
        IGPUSurface* pGPUSurface = GetLevelSurface(uiLevel);
        if (!pGPUSurface) {
            PFX_ASSERT(pGPUSurface);
            return E_UNEXPECTED;
        }
        return pGPUSurface->WritePixels(pImage, uiLevel, uiSurfaceIndex, bReserved);
    }

    // A default-pool texture cannot be locked: the image goes through a system-memory staging texture.
    if (uiLevel != 0) {
        PFX_ASSERT(uiLevel == 0);
        return E_INVALIDARG;
    }
    const GPUPIXELDESC& pd = m_pixelDesc;
    PFX_ASSERT(pd.m_uiWidth == dsd.Width);
    PFX_ASSERT(pd.m_uiHeight == dsd.Height);
    PFX_ASSERT(pd.m_eFormat == static_cast<EGPU_FORMAT>(dsd.Format));
    const uint32_t uiPixelSize = GPUFMT_GetPixelSizeInBytes(pd.m_eFormat);
    if (!uiPixelSize) // a format without a known pixel size would copy nothing
        return E_INVALIDARG;
    // A one-level system-memory texture of the same size and format serves as staging;
    // UpdateTexture then copies it into the texture.
    IDirect3DTexture9* pStaging = nullptr;
    hr = GetD3DDevice()->CreateTexture(pd.m_uiWidth, pd.m_uiHeight, 1, D3DUSAGE_DYNAMIC,
                                       static_cast<D3DFORMAT>(pd.m_eFormat), D3DPOOL_SYSTEMMEM, &pStaging, nullptr);
    if (_FAILED(hr)) {
        PFX_ASSERT(_SUCCEEDED(hr));
        return hr;
    }
    D3DLOCKED_RECT locked;
    hr = pStaging->LockRect(0, &locked, nullptr, 0);
    if (_FAILED(hr)) {
        PFX_ASSERT(_SUCCEEDED(hr));
        pStaging->Release();
        return hr;
    }
    // Example: width 300 in a 4-byte format copies 1200 bytes per row from the packed image,
    // writing row y at y times the lock's pitch, which may be wider.
    const size_t rowBytes = static_cast<size_t>(uiPixelSize) * pd.m_uiWidth;
    for (uint32_t y = 0; y < pd.m_uiHeight; ++y) {
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch,
                    static_cast<const uint8_t*>(pImage) + y * rowBytes, rowBytes);
    }
    // Unlocked before UpdateTexture reads the staging texture.
    pStaging->UnlockRect(0);
    hr = GetD3DDevice()->UpdateTexture(pStaging, GetD3DTexture());
    PFX_ASSERT(_SUCCEEDED(hr));
    // The staging texture is freed whether or not the update succeeded, and the update's result is
    // returned.
    pStaging->Release();
    return hr;
}

} // namespace PPFX
