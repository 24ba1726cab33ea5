/*
 * Base GPU resources: IGPUResource holds the device, usage flags and the Direct3D resource it
 * releases on destruction, and IGPUPixelContainer adds a pixel description that writes are checked
 * against, format capabilities looked up from the device and a memory-size estimate.
 */
#include "gpu/GPUResource.h"

#include "gpu/GPUDevice.h"
#include "gpu/GPUFormat.h"

namespace PPFX {

IGPUResource::IGPUResource(IGPUDevice* pGPUDevice)
    : m_eResourceType(EGPURT_UNKNOWN), m_eOrigin(EGPURO_UNKNOWN), m_pGPUDevice(pGPUDevice), m_bGPUResourceOwner(false),
      m_uiUsage(0), m_uiCreateFlags(0), m_pD3DResource(nullptr), m_eD3DResourceType(static_cast<D3DRESOURCETYPE>(0)),
      m_bAvailable(true)
{
    PFX_ASSERT(m_pGPUDevice);
}

IGPUResource::~IGPUResource()
{
    // The Direct3D resource is released once here, if any was set.
    if (m_pD3DResource) {
        m_pD3DResource->Release();
        m_pD3DResource = nullptr;
    }
}

IDirect3DDevice9* IGPUResource::GetD3DDevice() const
{
    return m_pGPUDevice ? m_pGPUDevice->GetD3DDevice() : nullptr;
}

IGPUPixelContainer::IGPUPixelContainer(IGPUDevice* pGPUDevice)
    : IGPUResource(pGPUDevice), m_uiFormatCapability(0), m_uiReserved(0), m_pParentContainer(nullptr)
{
    m_eResourceType = EGPURT_PIXELCONTAINER;
}

HRESULT IGPUPixelContainer::ValidateWritePixels(const void* pImage, uint32_t uiLevel, uint32_t uiSurfaceIndex, bool)
{
    if (!pImage) {
        PFX_ASSERT(pImage);
        return E_INVALIDARG;
    }
    const GPUPIXELDESC& pd = m_pixelDesc;
    // Multisampled pixels cannot be written, whatever their quality level.
    if (pd.m_eMultisampleType != GPUMULTISAMPLE_NONE || pd.m_uiMultisampleQuality != 0) {
        PFX_ASSERT(pd.m_eMultisampleType == GPUMULTISAMPLE_NONE);
        PFX_ASSERT(pd.m_uiMultisampleQuality == 0);
        return E_NOTIMPL;
    }
    // For a resource object origin only level 0, surface 0 is accepted; a texture accepts any
    // level but only surface 0.
    if (m_eOrigin == EGPURO_RESOURCEOBJECT && (uiLevel != 0 || uiSurfaceIndex != 0)) {
        PFX_ASSERT(uiLevel == 0);
        PFX_ASSERT(uiSurfaceIndex == 0);
        return E_INVALIDARG;
    }
    if (pd.m_eResourceType == EGPURT_TEXTURE && uiSurfaceIndex != 0) {
        PFX_ASSERT(uiSurfaceIndex == 0);
        return E_INVALIDARG;
    }
    return S_OK;
}

HRESULT IGPUPixelContainer::GetPixelDesc(GPUPIXELDESC* pPixelDesc)
{
    if (!pPixelDesc) {
        PFX_ASSERT(pPixelDesc);
        return E_INVALIDARG;
    }
    *pPixelDesc = m_pixelDesc;
    return S_OK;
}

void IGPUPixelContainer::UpdateFormatCapability()
{
    // 0 when no device is set.
    m_uiFormatCapability = m_pGPUDevice ? m_pGPUDevice->GetFormatCapability(m_eResourceType, m_pixelDesc.m_eFormat) : 0;
}

int32_t IGPUPixelContainer::GetGPUMemorySize(EGPU_FORMAT eFormat, uint32_t uiWidth, uint32_t uiHeight,
                                             EGPU_MULTISAMPLE eMultisampleType)
{
    uint32_t samples = GPUUTIL_GetMultisampleCount(eMultisampleType);
    // A sample count below 1 is taken as 1, so a non-multisampled format still counts one sample
    // per pixel; e.g. 4 bytes per pixel at 256 x 256 with a sample count of 4 gives 1048576.
    if (samples < 1) samples = 1;
    return static_cast<int32_t>(GPUFMT_GetPixelSizeInBytes(eFormat) * uiWidth * uiHeight * samples);
}

} // namespace PPFX
