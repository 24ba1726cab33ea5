// IGPUSurface: one Direct3D 9 surface. Made four ways: render targets, depth-stencil and off-screen plain
// surfaces the library creates itself (CreateSurface), wrappers of surfaces made elsewhere
// (CreateSurface_D3DSurface), the device's own back buffer and depth-stencil surface
// (CreateDefaultFrameBufferSurface) and the mip levels of a texture (CreateLevelSurface).
#pragma once

#include "gpu/GPUResource.h"

namespace PPFX {

class IGPUBaseTexture;

class SOLLUNE_API IGPUSurface : public IGPUPixelContainer {
public:
    explicit IGPUSurface(IGPUDevice* pGPUDevice);
    ~IGPUSurface() override;

    // A new surface with one reference, or null. Usage bit 0x1 makes a render target, else 0x2 a
    // depth-stencil surface, else an off-screen plain surface in the pool of the creation flags. The last
    // word is not read.
    static IGPUSurface* CreateSurface(IGPUDevice* pGPUDevice, uint32_t uiWidth, uint32_t uiHeight, EGPU_FORMAT eFormat,
                                      uint32_t uiUsage, EGPU_MULTISAMPLE eMultisampleType,
                                      uint32_t uiMultisampleQuality, uint32_t uiCreateFlags, HANDLE* pSharedHandle,
                                      uint32_t uiReserved);
    // Wraps an existing surface (the wrapper adds its own reference). pD3DResourceTexture2D must be null.
    static IGPUSurface* CreateSurface_D3DSurface(IGPUDevice* pGPUDevice, IDirect3DSurface9* pD3DSurface,
                                                 uint32_t uiUsage, uint32_t uiCreateFlags,
                                                 IDirect3DTexture9* pD3DResourceTexture2D);
    // Wraps the device's back buffer (EGPURO_DEFAULTBACKBUFFER) or depth-stencil surface
    // (EGPURO_DEFAULTDEPTHSTENCIL); such wrappers never count GPU memory.
    static IGPUSurface* CreateDefaultFrameBufferSurface(IGPUDevice* pGPUDevice, EGPU_RESOURCEORIGIN eType,
                                                        IDirect3DSurface9* pD3DSurface);
    // Wraps one mip level of a texture; the texture counts the level's memory.
    static IGPUSurface* CreateLevelSurface(IGPUDevice* pGPUDevice, IGPUBaseTexture* pTexture, uint32_t uiLevel,
                                           uint32_t uiSurfaceIndex);

    HRESULT ValidateWritePixels(const void* pImage, uint32_t uiLevel, uint32_t uiSurfaceIndex, bool bReserved) override;
    HRESULT WritePixels(const void* pImage, uint32_t uiLevel, uint32_t uiSurfaceIndex, bool bReserved) override;
    // Takes over a surface: its description, usage and format capability; the usage argument is not used.
    virtual HRESULT RegisterD3DSurface(IDirect3DSurface9* pD3DSurface, uint32_t uiUsage,
                                       IDirect3DTexture9* pD3DResourceTexture2D);

    IDirect3DSurface9* GetD3DSurface() const { return static_cast<IDirect3DSurface9*>(m_pD3DResource); }
    bool IsResourceObjectSurface() const
    {
        return m_eOrigin == EGPURO_RESOURCEOBJECT || m_eOrigin == EGPURO_TEXTURELEVEL;
    }
    uint32_t GetLevel() const { return m_uiLevel; }
    void SetLevel(uint32_t uiLevel) { m_uiLevel = uiLevel; }
    uint32_t GetSurfaceIndex() const { return m_uiSurfaceIndex; }
    void SetSurfaceIndex(uint32_t uiIndex) { m_uiSurfaceIndex = uiIndex; }

private:
    uint32_t m_uiLevel;
    uint32_t m_uiSurfaceIndex;
};

} // namespace PPFX
