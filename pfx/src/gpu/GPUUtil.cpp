/*
 * Stateless conversions between the GPU layer's values and Direct3D 9, plus the mip size and
 * viewport helpers and the fill of a pixel description from a Direct3D surface description;
 * nothing here keeps state, so the functions can be called in any order.
 */
#include "gpu/GPUUtil.h"

namespace PPFX {

uint32_t GPUUSAGE_FromD3DUsage(uint32_t uiUsage)
{
    // Example: a Direct3D usage of 0x100001 (render target plus the vertex-texture query) comes
    // back as 0x1.
    return uiUsage &
        (GPUUSAGE_RENDERTARGET | GPUUSAGE_DEPTHSTENCIL | GPUUSAGE_QUERY_SRGBREAD | GPUUSAGE_QUERY_FILTER |
         GPUUSAGE_QUERY_SRGBWRITE | GPUUSAGE_QUERY_POSTPIXELSHADER_BLENDING);
}

D3DPOOL GPUUTIL_GetD3DPool(uint32_t uiCreateFlags)
{
    // The order of the tests decides the result when several pool bits are set, so flags 0x6 give
    // the managed pool and not the default one.
    if (uiCreateFlags & GPUCREATE_POOL_MANAGED) return D3DPOOL_MANAGED;
    if (uiCreateFlags & GPUCREATE_POOL_DEFAULT) return D3DPOOL_DEFAULT;
    if (uiCreateFlags & GPUCREATE_POOL_SYSTEMMEM) return D3DPOOL_SYSTEMMEM;
    // D3DPOOL_FORCE_DWORD is the enum's size-forcing value, not a pool.
    return D3DPOOL_FORCE_DWORD;
}

EGPU_RESOURCETYPE GPUUTIL_GetResourceTypeFromD3D(D3DRESOURCETYPE eType)
{
    switch (eType) {
    case D3DRTYPE_SURFACE:
        return EGPURT_SURFACE;
    case D3DRTYPE_TEXTURE:
        return EGPURT_TEXTURE;
    case D3DRTYPE_VOLUMETEXTURE:
        return EGPURT_VOLUMETEXTURE;
    case D3DRTYPE_CUBETEXTURE:
        return EGPURT_CUBETEXTURE;
    default:
        return EGPURT_INVALID;
    }
}

D3DRESOURCETYPE GPUUTIL_GetD3DResourceType(EGPU_RESOURCETYPE eType)
{
    switch (eType) {
    case EGPURT_TEXTURE:
        return D3DRTYPE_TEXTURE;
    case EGPURT_CUBETEXTURE:
        return D3DRTYPE_CUBETEXTURE;
    case EGPURT_VOLUMETEXTURE:
        return D3DRTYPE_VOLUMETEXTURE;
    case EGPURT_SURFACE:
        return D3DRTYPE_SURFACE;
    default:
        return static_cast<D3DRESOURCETYPE>(0);
    }
}

uint32_t GPUUTIL_GetMipLevelSize(uint32_t uiSize, uint32_t uiLevel)
{
    // Shifting a 32-bit value by 32 or more is undefined in C++, so levels from 32 up count as
    // size 0. The clamp then keeps every level at least 1: size 256 at level 3 gives 32, and size
    // 5 at level 3 gives 0, which becomes 1.
    const uint32_t size = uiLevel < 32 ? uiSize >> uiLevel : 0;
    return size ? size : 1;
}

void GPUUtil_SetViewport(GPUVIEWPORT* pViewport, uint32_t uiWidth, uint32_t uiHeight, uint32_t uiX, uint32_t uiY,
                         float fMinZ, float fMaxZ)
{
    pViewport->X = uiX;
    pViewport->Y = uiY;
    pViewport->Width = uiWidth;
    pViewport->Height = uiHeight;
    pViewport->MinZ = fMinZ;
    pViewport->MaxZ = fMaxZ;
}

void GPUPIXELDESC::SetFromD3DSurfaceDesc(const D3DSURFACE_DESC& desc)
{
    // The format and multisample values are cast directly because the GPU enums hold the Direct3D
    // codes. A surface type other than the four known ones becomes -1.
    m_eFormat = static_cast<EGPU_FORMAT>(desc.Format);
    m_eResourceType = GPUUTIL_GetResourceTypeFromD3D(desc.Type);
    m_uiWidth = desc.Width;
    m_uiHeight = desc.Height;
    m_eMultisampleType = static_cast<EGPU_MULTISAMPLE>(desc.MultiSampleType);
    m_uiMultisampleQuality = desc.MultiSampleQuality;
}

} // namespace PPFX
