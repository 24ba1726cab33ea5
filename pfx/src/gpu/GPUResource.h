// GPU resources: a wrapper bound to its owning device that holds one Direct3D 9 object, and the pixel
// container base of surfaces and textures (pixel description, format capability, the checks before pixels
// are written from memory).
//
// GPU memory accounting: a wrapper that creates its Direct3D object itself adds pixel size x width x height
// x samples (per mip level for textures) to its device's total right after the creation and marks itself
// owner; its destructor subtracts the same. Wrappers of objects made elsewhere never count.
#pragma once

#include "gpu/GPUInterface.h"
#include "gpu/GPUTypes.h"

namespace PPFX {

class IGPUDevice;

class SOLLUNE_API IGPUResource : public IGPUInterface {
public:
    // The device must not be null (a failed check otherwise, and the resource then has no device).
    explicit IGPUResource(IGPUDevice* pGPUDevice);
    ~IGPUResource() override;

    IGPUDevice* GetGPUDevice() const { return m_pGPUDevice; }
    // The owning device's Direct3D device, or null without a device.
    IDirect3DDevice9* GetD3DDevice() const;

    EGPU_RESOURCETYPE GetResourceType() const { return m_eResourceType; }
    void SetResourceType(EGPU_RESOURCETYPE eType) { m_eResourceType = eType; }
    EGPU_RESOURCEORIGIN GetOrigin() const { return m_eOrigin; }
    void SetOrigin(EGPU_RESOURCEORIGIN eOrigin) { m_eOrigin = eOrigin; }
    bool IsGPUResourceOwner() const { return m_bGPUResourceOwner; }
    void SetGPUResourceOwner(bool bOwner) { m_bGPUResourceOwner = bOwner; }
    uint32_t GetUsage() const { return m_uiUsage; }
    void SetUsage(uint32_t uiUsage) { m_uiUsage = uiUsage; }
    uint32_t GetCreateFlags() const { return m_uiCreateFlags; }
    void SetCreateFlags(uint32_t uiFlags) { m_uiCreateFlags = uiFlags; }
    D3DRESOURCETYPE GetD3DResourceType() const { return m_eD3DResourceType; }
    void SetD3DResourceType(D3DRESOURCETYPE eType) { m_eD3DResourceType = eType; }
    bool IsAvailable() const { return m_bAvailable; }
    void SetAvailable(bool bAvailable) { m_bAvailable = bAvailable; }
    IDirect3DResource9* GetD3DResource() const { return m_pD3DResource; }

protected:
    EGPU_RESOURCETYPE m_eResourceType;
    EGPU_RESOURCEORIGIN m_eOrigin;
    IGPUDevice* m_pGPUDevice; // not reference-counted
    bool m_bGPUResourceOwner;
    uint32_t m_uiUsage;
    uint32_t m_uiCreateFlags;
    IDirect3DResource9* m_pD3DResource; // one reference; surfaces and textures see it under a typed name
    D3DRESOURCETYPE m_eD3DResourceType;
    bool m_bAvailable;
};

class SOLLUNE_API IGPUPixelContainer : public IGPUResource {
public:
    explicit IGPUPixelContainer(IGPUDevice* pGPUDevice);

    // Common checks before pixels are written from memory; bReserved is passed along and not read.
    virtual HRESULT ValidateWritePixels(const void* pImage, uint32_t uiLevel, uint32_t uiSurfaceIndex, bool bReserved);
    virtual HRESULT GetPixelDesc(GPUPIXELDESC* pPixelDesc);
    // Copies a tightly packed image in the container's own format (rows of width x pixel size bytes, top row
    // first) into the level and surface given.
    virtual HRESULT WritePixels(const void* pImage, uint32_t uiLevel, uint32_t uiSurfaceIndex, bool bReserved) = 0;

    GPUPIXELDESC& RefPixelDesc() { return m_pixelDesc; }
    uint32_t GetFormatCapability() const { return m_uiFormatCapability; }
    // m_uiFormatCapability := the device's capability mask of the format for this resource type.
    void UpdateFormatCapability();
    void SetPixelDesc(const D3DSURFACE_DESC& desc) { m_pixelDesc.SetFromD3DSurfaceDesc(desc); }
    IGPUPixelContainer* GetParentContainer() const { return m_pParentContainer; }
    void SetParentContainer(IGPUPixelContainer* pParent) { m_pParentContainer = pParent; }

protected:
    // Bytes of one surface or level: pixel size x width x height x samples (at least one sample).
    static int32_t GetGPUMemorySize(EGPU_FORMAT eFormat, uint32_t uiWidth, uint32_t uiHeight,
                                    EGPU_MULTISAMPLE eMultisampleType);

    GPUPIXELDESC m_pixelDesc;
    uint32_t m_uiFormatCapability;
    uint32_t m_uiReserved;
    IGPUPixelContainer* m_pParentContainer; // the texture of a level surface; not reference-counted
};

} // namespace PPFX
