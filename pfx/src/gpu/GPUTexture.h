// Textures: IGPUBaseTexture carries what every texture has (level count, the packed sampler state mode the
// device applies when the texture is bound); IGPUTexture wraps one Direct3D 9 2-D texture with one surface
// wrapper per mip level.
#pragma once

#include "gpu/GPUResource.h"

namespace PPFX {

class IGPUSurface;

class SOLLUNE_API IGPUBaseTexture : public IGPUPixelContainer {
public:
    explicit IGPUBaseTexture(IGPUDevice* pGPUDevice);

    // Releasing the last reference first lets go of the level surfaces (detaching those still held elsewhere).
    uint32_t Release() override;
    HRESULT WritePixels(const void* pImage, uint32_t uiLevel, uint32_t uiSurfaceIndex, bool bReserved) override;
    virtual HRESULT CreateLevelSurfacesAttachToTexture() = 0;
    virtual HRESULT ReleaseLevelSurfacesAttachToTexture() = 0;
    virtual HRESULT RegisterD3DTexture(IDirect3DBaseTexture9* pD3DBaseTexture) = 0;
    virtual uint32_t GetLevelCount();
    virtual void UnsupportedOperation();
    virtual uint32_t GetReserved();
    virtual HRESULT SetSamplerStateMode(EGPU_SAMPLERSTATEMODE eStateMode);
    virtual EGPU_SAMPLERSTATEMODE GetSamplerStateMode();
    virtual HRESULT SetSamplerFilterMode(int eFilterMode);
    virtual HRESULT SetSamplerAddressMode(int eAddressMode);
    virtual int GetSamplerFilterMode();
    virtual int GetSamplerAddressMode();
    // Applies the texture's sampler state mode to a sampler of the owning device.
    virtual HRESULT ApplySamplerStateMode(uint32_t uiSamplerIndex, bool bUseCache);

    uint32_t GetNumMipLevels() const { return m_uiNumMipLevels; }
    IDirect3DBaseTexture9* GetD3DBaseTexture() const { return static_cast<IDirect3DBaseTexture9*>(m_pD3DResource); }
    // Bit test of the format capability mask (filtering 0x20000, sRGB write 0x40000, blending 0x80000).
    bool IsUsageQuerySupported(uint32_t uiUsageQuery) const { return (m_uiFormatCapability & uiUsageQuery) != 0; }

protected:
    EGPU_SAMPLERSTATEMODE m_eSamplerStateMode;
    uint32_t m_uiNumMipLevels;
};

class SOLLUNE_API IGPUTexture : public IGPUBaseTexture {
public:
    explicit IGPUTexture(IGPUDevice* pGPUDevice);
    ~IGPUTexture() override;

    // A new texture with one reference, or null. A level count of 0 asks for the full mip chain. Without a
    // pool in the creation flags, render targets and depth-stencil textures go to the default pool and the
    // others to the managed pool. The multisample arguments are not used.
    static IGPUTexture* CreateTexture(IGPUDevice* pGPUDevice, uint32_t uiWidth, uint32_t uiHeight, uint32_t uiLevels,
                                      EGPU_FORMAT eFormat, EGPU_MULTISAMPLE eMultisampleType,
                                      uint32_t uiMultisampleQuality, uint32_t uiUsage, uint32_t uiCreateFlags);

    HRESULT WritePixels(const void* pImage, uint32_t uiLevel, uint32_t uiSurfaceIndex, bool bReserved) override;
    HRESULT CreateLevelSurfacesAttachToTexture() override;
    HRESULT ReleaseLevelSurfacesAttachToTexture() override;
    HRESULT RegisterD3DTexture(IDirect3DBaseTexture9* pD3DBaseTexture) override;
    // The level surface with one reference added.
    virtual HRESULT GetSurfaceLevel(uint32_t uiLevel, IGPUSurface** ppSurfaceLevel);
    virtual HRESULT GetLevelPixelDesc(uint32_t uiLevel, GPUPIXELDESC* pPixelDesc);

    IDirect3DTexture9* GetD3DTexture() const { return static_cast<IDirect3DTexture9*>(m_pD3DResource); }
    // The level surface without a reference; null for a level out of range.
    IGPUSurface* GetLevelSurface(uint32_t uiLevel) const;
    IGPUSurface** GetLevelSurfaceArray() const;

private:
    IGPUSurface** m_apGPUSurfaceMipmap;
};

} // namespace PPFX
