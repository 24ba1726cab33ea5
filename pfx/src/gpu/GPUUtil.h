// Translations between the GPU layer's values and Direct3D 9: usage bits, pools, resource types, viewports
// and mip level sizes.
#pragma once

#include "gpu/GPUTypes.h"

namespace PPFX {

// Keeps the render-target, depth-stencil, sRGB-read, filter, sRGB-write and post-pixel-shader blending bits
// and drops every other one (the vertex-texture bit included).
SOLLUNE_API uint32_t GPUUSAGE_FromD3DUsage(uint32_t uiUsage);
// The pool of the creation flags: managed (0x4), else default (0x2), else system memory (0x1); 0x7FFFFFFF
// when none of them is set.
SOLLUNE_API D3DPOOL GPUUTIL_GetD3DPool(uint32_t uiCreateFlags);
// D3DRTYPE_SURFACE -> EGPURT_SURFACE, TEXTURE -> TEXTURE, VOLUMETEXTURE -> VOLUMETEXTURE,
// CUBETEXTURE -> CUBETEXTURE; anything else -1.
SOLLUNE_API EGPU_RESOURCETYPE GPUUTIL_GetResourceTypeFromD3D(D3DRESOURCETYPE eType);
// The reverse for the four resource types of the format questions; anything else 0.
SOLLUNE_API D3DRESOURCETYPE GPUUTIL_GetD3DResourceType(EGPU_RESOURCETYPE eType);
// max(1, size >> level).
SOLLUNE_API uint32_t GPUUTIL_GetMipLevelSize(uint32_t uiSize, uint32_t uiLevel);
// Fills a viewport; note the order: size first, then position.
SOLLUNE_API void GPUUtil_SetViewport(GPUVIEWPORT* pViewport, uint32_t uiWidth, uint32_t uiHeight, uint32_t uiX,
                                     uint32_t uiY, float fMinZ, float fMaxZ);

} // namespace PPFX
