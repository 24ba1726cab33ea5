// Format utilities of the GPU layer: format classes, pixel sizes and printable names, multisample counts
// and types, render-target tiling, powers of two and the Morton-ordered (swizzled) pixel copy.
#pragma once

#include "gpu/GPUTypes.h"

namespace PPFX {

// ---- format classes ------------------------------------------------------------------------------------
SOLLUNE_API bool GPUFMT_IsFloat32Format(EGPU_FORMAT eFormat);
SOLLUNE_API bool GPUFMT_IsFloat16Format(EGPU_FORMAT eFormat);
SOLLUNE_API bool GPUFMT_IsPackedFloatFormat(EGPU_FORMAT eFormat); // none on Direct3D 9
SOLLUNE_API bool GPUFMT_IsFloatFormat(EGPU_FORMAT eFormat);
SOLLUNE_API bool GPUFMT_IsNonFloatFormat(EGPU_FORMAT eFormat);
SOLLUNE_API bool GPUFMT_Is16BitIntegerFormat(EGPU_FORMAT eFormat);
SOLLUNE_API bool GPUFMT_Is8BitFormat(EGPU_FORMAT eFormat);
// The smallest integer precision among the non-zero formats: 8 when one is an 8-bit format, else 16 when one
// is a 16-bit integer format, else 0.
SOLLUNE_API uint32_t GPUFMT_GetQuantizationBits(const EGPU_FORMAT* aeFormats, int nFormats);
SOLLUNE_API bool GPUFMT_Is5BitFormat(EGPU_FORMAT eFormat);
SOLLUNE_API bool GPUFMT_Is10BitFormat(EGPU_FORMAT eFormat);
SOLLUNE_API bool GPUFMT_IsFloatColorFormat(EGPU_FORMAT eFormat);
SOLLUNE_API bool GPUFMT_HasAlpha(EGPU_FORMAT eFormat);
SOLLUNE_API bool GPUFMT_IsDepthStencilFormat(EGPU_FORMAT eFormat);

// Answers the platform questions that are always false on Direct3D 9.
SOLLUNE_API bool PfxAlwaysFalse();

// The format a multisampled or depth target of the format resolves to: the format itself on Direct3D 9.
// The hint has no effect.
SOLLUNE_API EGPU_FORMAT GPUFMT_GetResolveTextureFormat(EGPU_FORMAT eFormat, EGPU_FORMAT eHint = GPUFMT_UNKNOWN);

// ---- sizes and names -----------------------------------------------------------------------------------
// Bits per pixel of the formats the library renders and uploads; any other format reports a failed check
// and gives 0 (the 16-bit colour formats such as R5G6B5 are not among them).
SOLLUNE_API uint32_t GPUFMT_GetPixelSizeInBits(EGPU_FORMAT eFormat);
SOLLUNE_API uint32_t GPUFMT_GetPixelSizeInBytes(EGPU_FORMAT eFormat);
// "GPUFMT_..." or "D3DFMT_..." name; an unnamed code is printed as "0x%08x" into a static buffer that the
// next such call overwrites.
SOLLUNE_API const char* GPUFMT_GetFormatName(EGPU_FORMAT eFormat);
// Names of the render-target and depth-stencil bits ("RT|DS" or "GPUUSAGE_RENDERTARGET | GPUUSAGE_DEPTHSTENCIL")
// in a static buffer that the next call overwrites.
SOLLUNE_API const char* GPUFMT_GetUsageName(uint32_t uiUsage, bool bShort);

// ---- multisampling -------------------------------------------------------------------------------------
SOLLUNE_API uint32_t GPUUTIL_GetMultisampleCount(EGPU_MULTISAMPLE eType);
SOLLUNE_API EGPU_MULTISAMPLE GPUUTIL_GetMultisampleType(int nSamples);
SOLLUNE_API HRESULT GPUUTIL_GetMultisampleParameters(int nSamples, int iQuality, EGPU_MULTISAMPLE* peType,
                                                     uint32_t* puiQuality);
SOLLUNE_API bool GPUUTIL_IsMultisampled(EGPU_MULTISAMPLE eType, uint32_t uiQuality);

// ---- tiling --------------------------------------------------------------------------------------------
// A render-target set is one tile of the whole target on Direct3D 9; the formats and the two trailing
// words have no effect.
SOLLUNE_API uint32_t GPUUTIL_GetRenderTargetTiling(uint32_t* puiTileWidth, uint32_t* puiTileHeight, uint32_t uiWidth,
                                                   uint32_t uiHeight, int nRenderTargets,
                                                   const EGPU_FORMAT* peRenderTargetFormats,
                                                   EGPU_FORMAT eDepthStencilFormat, uint32_t uiReserved0 = 0,
                                                   uint32_t uiReserved1 = 0);

// ---- powers of two and Morton order ----------------------------------------------------------------------
// e with v = 2^e; 0 for v = 0; -1 when v has more than one bit set.
SOLLUNE_API int GPUUTIL_GetPowerOf2Exponent(uint32_t v);
SOLLUNE_API bool GPUUTIL_GetPowerOf2Exponents(uint32_t uiWidth, uint32_t uiHeight, int* piWidthExponent,
                                              int* piHeightExponent);
// Index of pixel (x, y) in a Morton-ordered image of 2^ew x 2^eh pixels: x and y bits alternate from bit 0
// (x first); the longer side's surplus bits fill the bits above.
SOLLUNE_API uint32_t GPUUTIL_GetSwizzledIndex(uint32_t x, uint32_t y, int iWidthExponent, int iHeightExponent);
// Copies width x height pixels; a pitch of 0 means pixel size x width. With bSwizzle the destination is
// Morton-ordered (both sides powers of two) and its pitch is not used.
SOLLUNE_API HRESULT GPUUTIL_CopyImage(const void* pSrcImage, void* pDstImage, uint32_t uiWidth, uint32_t uiHeight,
                                      uint32_t uiPixelSize, bool bSwizzle, uint32_t uiSrcPitch, uint32_t uiDstPitch);

} // namespace PPFX
