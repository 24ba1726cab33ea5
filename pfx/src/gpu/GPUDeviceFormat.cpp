// Device wrapper: resource creation through the wrapper factories, and the format checks.
#include "gpu/GPUDevice.h"

#include "gpu/GPUFormat.h"
#include "gpu/GPUQuery.h"
#include "gpu/GPUSurface.h"
#include "gpu/GPUTexture.h"
#include "gpu/GPUUtil.h"

#include <cstdio>
#include <initializer_list>

namespace PPFX {

namespace {

// "PPFX: " and one line describing a resource about to be created (plain messages only).
void TraceCreation(const char* kind, uint32_t uiUsageShown, uint32_t uiWidth, uint32_t uiHeight, EGPU_FORMAT eFormat,
                   EGPU_MULTISAMPLE eMultisampleType, uint32_t uiMultisampleQuality, uint32_t uiUsage)
{
    // The usage name is taken from uiUsageShown while uiUsage is printed in hex; the callers pass
    // the same value twice, or 0 for plain surfaces, and multisampling is shown as its sample
    // count.
    PFX_MESSAGE("%s %s:\t%4d x %4d,\t%s (0x%04x),\tMSAA(%2dx, %2d),\tUsage 0x%04x\n", kind,
                GPUFMT_GetUsageName(uiUsageShown, true), static_cast<int>(uiWidth), static_cast<int>(uiHeight),
                GPUFMT_GetFormatName(eFormat), static_cast<unsigned>(eFormat),
                static_cast<int>(GPUUTIL_GetMultisampleCount(eMultisampleType)), static_cast<int>(uiMultisampleQuality),
                static_cast<unsigned>(uiUsage));
}

// Only these four types get per-format answers; GetFormatCapability and CheckDeviceFormat turn the
// rest away.
bool IsFormatResourceType(EGPU_RESOURCETYPE eResourceType)
{
    return eResourceType == EGPURT_TEXTURE || eResourceType == EGPURT_CUBETEXTURE ||
        eResourceType == EGPURT_VOLUMETEXTURE || eResourceType == EGPURT_SURFACE;
}

} // namespace

// ---- creation ------------------------------------------------------------------------------------------

HRESULT IGPUDevice::CreateTexture(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiLevels, DWORD dwUsage,
                                  EGPU_FORMAT eFormat, EGPU_MULTISAMPLE eMultisampleType, uint32_t uiMultisampleQuality,
                                  IGPUTexture** ppTexture, DWORD dwPool)
{
    PFX_TRACE(1, "==== IGPUDevice::CreateTexture() ====\n");
    // Logged before the argument check, so rejected requests also appear in the trace.
    TraceCreation("Tex2D", dwUsage, uiWidth, uiHeight, eFormat, eMultisampleType, uiMultisampleQuality, dwUsage);
    // A null out-pointer or a zero size returns without writing *ppTexture; past this point
    // *ppTexture is always written, null on failure.
    if (!ppTexture || !uiWidth || !uiHeight) return E_INVALIDARG;
    *ppTexture = IGPUTexture::CreateTexture(this, uiWidth, uiHeight, uiLevels, eFormat, eMultisampleType,
                                            uiMultisampleQuality, dwUsage, dwPool);
    if (!*ppTexture) {
        PFX_ERROR("IGPUDevice::CreateTexture(): IGPUTexture::CreateTexture() failed.\n");
        return E_FAIL;
    }
    PFX_TRACE(2, "==== IGPUDevice::CreateTexture() succeeded. ====\n");
    return S_OK;
}

HRESULT IGPUDevice::CreateRenderTarget(uint32_t uiWidth, uint32_t uiHeight, EGPU_FORMAT eFormat,
                                       EGPU_MULTISAMPLE eMultisampleType, uint32_t uiMultisampleQuality,
                                       IGPUSurface** ppSurface, DWORD dwCreateFlags, HANDLE* pSharedHandle,
                                       DWORD dwReserved)
{
    PFX_TRACE(1, "==== IGPUDevice::CreateRenderTarget() ====\n");
    TraceCreation("RT   ", GPUUSAGE_RENDERTARGET, uiWidth, uiHeight, eFormat, eMultisampleType, uiMultisampleQuality,
                  GPUUSAGE_RENDERTARGET);
    // Same rejection as CreateTexture; the render-target usage is fixed by this call.
    if (!ppSurface || !uiWidth || !uiHeight) return E_INVALIDARG;
    *ppSurface = IGPUSurface::CreateSurface(this, uiWidth, uiHeight, eFormat, GPUUSAGE_RENDERTARGET, eMultisampleType,
                                            uiMultisampleQuality, dwCreateFlags, pSharedHandle, dwReserved);
    // Failure leaves *ppSurface null and returns E_FAIL, without the error message the other
    // creation paths print.
    return *ppSurface ? S_OK : E_FAIL;
}

HRESULT IGPUDevice::CreateDepthStencilSurface(uint32_t uiWidth, uint32_t uiHeight, EGPU_FORMAT eFormat,
                                              EGPU_MULTISAMPLE eMultisampleType, uint32_t uiMultisampleQuality,
                                              IGPUSurface** ppSurface, DWORD dwCreateFlags, HANDLE* pSharedHandle,
                                              DWORD dwReserved)
{
    PFX_TRACE(1, "==== IGPUDevice::CreateDepthStencilSurface() ====\n");
    TraceCreation("DS   ", GPUUSAGE_DEPTHSTENCIL, uiWidth, uiHeight, eFormat, eMultisampleType, uiMultisampleQuality,
                  GPUUSAGE_DEPTHSTENCIL);
    if (!ppSurface || !uiWidth || !uiHeight) return E_INVALIDARG;
    *ppSurface = IGPUSurface::CreateSurface(this, uiWidth, uiHeight, eFormat, GPUUSAGE_DEPTHSTENCIL, eMultisampleType,
                                            uiMultisampleQuality, dwCreateFlags, pSharedHandle, dwReserved);
    if (!*ppSurface) {
        PFX_ERROR("IGPUDevice::CreateDepthStencilSurface(): IGPUSurface::CreateSurface() failed.\n");
        return E_FAIL;
    }
    PFX_TRACE(2, "==== IGPUDevice::CreateDepthStencilSurface() succeeded. ====\n");
    return S_OK;
}

HRESULT IGPUDevice::CreateSurface(uint32_t uiWidth, uint32_t uiHeight, EGPU_FORMAT eFormat, IGPUSurface** ppSurface,
                                  DWORD dwPool)
{
    PFX_TRACE(1, "==== IGPUDevice::CreateSurface() ====\n");
    // A plain surface: usage 0 and no multisampling.
    TraceCreation("PSURF", 0, uiWidth, uiHeight, eFormat, GPUMULTISAMPLE_NONE, 0, 0);
    if (!ppSurface || !uiWidth || !uiHeight) {
        PFX_ASSERT(ppSurface && uiWidth && uiHeight);
        return E_INVALIDARG;
    }
    HRESULT hr = S_OK;
    *ppSurface =
        IGPUSurface::CreateSurface(this, uiWidth, uiHeight, eFormat, 0, GPUMULTISAMPLE_NONE, 0, dwPool, nullptr, 0);
    if (!*ppSurface) {
        PFX_ERROR("IGPUDevice::CreateSurface(): IGPUSurface::CreateSurface() failed.\n");
        hr = E_FAIL;
    }
    if (_SUCCEEDED(hr)) PFX_TRACE(2, "==== IGPUDevice::CreateSurface() succeeded. ====\n");
    else PFX_TRACE(2, "==== IGPUDevice::CreateSurface() failed. ====\n");
    return hr;
}

HRESULT IGPUDevice::CreateQueryOcclusion(IGPUQueryOcclusion** ppQuery)
{
    PFX_TRACE(1, "==== IGPUDevice::CreateQueryOcclusion() ====\n");
    if (!ppQuery) { // nothing to hand the query to
        PFX_ASSERT(ppQuery);
        return E_INVALIDARG;
    }
    *ppQuery = IGPUQueryOcclusion::CreateQueryOcclusion(this);
    if (!*ppQuery) {
        PFX_ERROR("IGPUDevice::CreateQueryOcclusion(): IGPUQueryOcclusion::CreateQueryOcclusion() failed.\n");
        return E_FAIL;
    }
    PFX_TRACE(2, "==== IGPUDevice::CreateQueryOcclusion() succeeded. ====\n");
    return S_OK;
}

// ---- format checks -------------------------------------------------------------------------------------

HRESULT IGPUDevice::CheckD3DDeviceFormat(DWORD dwD3DUsage, D3DRESOURCETYPE eD3DResourceType, D3DFORMAT eD3DCheckFormat)
{
    // The integer and format casts serve only the traces and the depth-format test below.
    const int type = static_cast<int>(eD3DResourceType);
    const EGPU_FORMAT eFormat = static_cast<EGPU_FORMAT>(eD3DCheckFormat);
    // Vertex and index buffers are never checked: E_FAIL before Direct3D is asked.
    if (eD3DResourceType == D3DRTYPE_VERTEXBUFFER || eD3DResourceType == D3DRTYPE_INDEXBUFFER) {
        PFX_TRACE(2,
                  "IGPUDevice::CheckD3DDeviceFormat(%s): eD3DResourceType == D3DRTYPE_VERTEXBUFFER ||\n"
                  "eD3DResourceType == D3DRTYPE_INDEXBUFFER\n\t\teD3DResourceType: %d\n",
                  GPUFMT_GetFormatName(eFormat), type);
        return E_FAIL;
    }
    // The vertex-texture query is accepted only for the three texture types.
    if ((dwD3DUsage & D3DUSAGE_QUERY_VERTEXTEXTURE) && eD3DResourceType != D3DRTYPE_TEXTURE &&
        eD3DResourceType != D3DRTYPE_VOLUMETEXTURE && eD3DResourceType != D3DRTYPE_CUBETEXTURE) {
        PFX_TRACE(2,
                  "IGPUDevice::CheckD3DDeviceFormat():\n\t\teD3DResourceType != D3DRTYPE_TEXTURE &&\n"
                  "\t\teD3DResourceType != D3DRTYPE_VOLUMETEXTURE &&\n\t\teD3DResourceType != D3DRTYPE_CUBETEXTURE\n"
                  "\t\teD3DResourceType: %d\n",
                  type);
        return E_FAIL;
    }
    // Surfaces and volumes pass only with render-target or depth-stencil usage, so plain
    // off-screen surfaces cannot be checked through this path.
    if ((eD3DResourceType == D3DRTYPE_SURFACE || eD3DResourceType == D3DRTYPE_VOLUME) &&
        !(dwD3DUsage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL))) {
        PFX_TRACE(2,
                  "IGPUDevice::CheckD3DDeviceFormat():\n\t\t! (dwD3DUsage & (D3DUSAGE_RENDERTARGET | "
                  "D3DUSAGE_DEPTHSTENCIL) )\n\t\teD3DResourceType: %d\n",
                  type);
        return E_FAIL;
    }
    const bool bDepthStencilFormat = GPUFMT_IsDepthStencilFormat(eFormat);
    // Depth formats as render targets and colour formats as depth-stencil are refused up front,
    // using the library's own format classification rather than the device.
    if (bDepthStencilFormat && (dwD3DUsage & D3DUSAGE_RENDERTARGET)) {
        PFX_TRACE(2,
                  "IGPUDevice::CheckD3DDeviceFormat():\n\t\tDepth stencil format with D3DUSAGE_RENDERTARGET is not "
                  "supported;\n\t\teD3DResourceType: %d\n",
                  type);
        return E_FAIL;
    }
    if (!bDepthStencilFormat && (dwD3DUsage & D3DUSAGE_DEPTHSTENCIL)) {
        PFX_TRACE(2,
                  "IGPUDevice::CheckD3DDeviceFormat():\n\t\tColor format with D3DUSAGE_DEPTHSTENCIL is not "
                  "supported;\n\t\teD3DResourceType: %d\n",
                  type);
        return E_FAIL;
    }
    // Adapter and device type come from the cached caps and the adapter format from the cached
    // display mode, so a display-mode change after InitializeDevice goes unseen.
    const HRESULT hr =
        m_pD3D->CheckDeviceFormat(m_D3DCaps.AdapterOrdinal, m_D3DCaps.DeviceType, m_D3DDisplayMode.Format, dwD3DUsage,
                                  eD3DResourceType, eD3DCheckFormat);
    if (_FAILED(hr)) {
        // Unnamed format codes are printed into one static buffer: copy the first before the second.
        char szDisplay[128];
        std::snprintf(szDisplay, sizeof(szDisplay), "%s",
                      GPUFMT_GetFormatName(static_cast<EGPU_FORMAT>(m_D3DDisplayMode.Format)));
        PFX_TRACE(2,
                  "IGPUDevice::CheckD3DDeviceFormat():\n\tm_pD3D->CheckDeviceFormat(\n"
                  "\t\tm_D3DCaps.AdapterOrdinal: %d,\n\t\tm_D3DCaps.DeviceType: %d,\n"
                  "\t\tm_D3DDisplayMode.Format: %s,\n\t\tdwD3DUsage: 0x%08x,\n\t\teD3DResourceType: %d,\n"
                  "\t\teD3DCheckFormat: %s)\n\tfailed (E:0x%x).\n",
                  static_cast<int>(m_D3DCaps.AdapterOrdinal), static_cast<int>(m_D3DCaps.DeviceType), szDisplay,
                  static_cast<unsigned>(dwD3DUsage), type, GPUFMT_GetFormatName(eFormat), static_cast<unsigned>(hr));
    }
    // Any success code from Direct3D, not only S_OK, is passed through unchanged.
    return hr;
}

HRESULT IGPUDevice::CheckD3DDepthStencilMatch(D3DFORMAT eD3DRenderTargetFormat, D3DFORMAT eD3DDepthStencilFormat)
{
    // Uses the same cached adapter, device type and display format as CheckD3DDeviceFormat.
    const HRESULT hr =
        m_pD3D->CheckDepthStencilMatch(m_D3DCaps.AdapterOrdinal, m_D3DCaps.DeviceType, m_D3DDisplayMode.Format,
                                       eD3DRenderTargetFormat, eD3DDepthStencilFormat);
    if (_FAILED(hr)) {
        // Unnamed format codes are printed into one static buffer: each is copied before the next.
        char szDisplay[128];
        char szRenderTarget[128];
        std::snprintf(szDisplay, sizeof(szDisplay), "%s",
                      GPUFMT_GetFormatName(static_cast<EGPU_FORMAT>(m_D3DDisplayMode.Format)));
        std::snprintf(szRenderTarget, sizeof(szRenderTarget), "%s",
                      GPUFMT_GetFormatName(static_cast<EGPU_FORMAT>(eD3DRenderTargetFormat)));
        PFX_TRACE(2,
                  "IGPUDevice::CheckD3DDepthStencilMatch():\n\tm_pD3D->CheckDepthStencilMatch(\n"
                  "\t\tm_D3DCaps.AdapterOrdinal: %d,\n\t\tm_D3DCaps.DeviceType: %d,\n"
                  "\t\tm_D3DDisplayMode.Format: %s,\n\t\teD3DRenderTargetFormat: %s,\n"
                  "\t\teD3DDepthStencilFormat: %s)\n\tfailed (E:0x%x).\n",
                  static_cast<int>(m_D3DCaps.AdapterOrdinal), static_cast<int>(m_D3DCaps.DeviceType), szDisplay,
                  szRenderTarget, GPUFMT_GetFormatName(static_cast<EGPU_FORMAT>(eD3DDepthStencilFormat)),
                  static_cast<unsigned>(hr));
    }
    return hr;
}

HRESULT IGPUDevice::CheckDeviceFormatConversion(D3DFORMAT eSourceFormat, D3DFORMAT eTargetFormat)
{
    // Asks for the conversion on the cached adapter and device type; the display format is not
    // involved.
    return m_pD3D->CheckDeviceFormatConversion(m_D3DCaps.AdapterOrdinal, m_D3DCaps.DeviceType, eSourceFormat,
                                               eTargetFormat);
}

HRESULT IGPUDevice::CheckDeviceMultiSampleType(D3DFORMAT eFormat, D3DMULTISAMPLE_TYPE eType, DWORD* pdwQualityLevels)
{
    // The windowed flag comes from the present parameters cached at initialisation.
    return m_pD3D->CheckDeviceMultiSampleType(m_D3DCaps.AdapterOrdinal, m_D3DCaps.DeviceType, eFormat,
                                              m_PresentParameters.Windowed, eType, pdwQualityLevels);
}

HRESULT IGPUDevice::CheckDeviceMultiSampleQuality(D3DFORMAT eFormat, D3DMULTISAMPLE_TYPE eType, DWORD dwQuality)
{
    DWORD dwQualityLevels = 0;
    const HRESULT hr = CheckDeviceMultiSampleType(eFormat, eType, &dwQualityLevels);
    if (_FAILED(hr)) return hr;
    // Quality levels are counted from zero, e.g. four levels accept qualities 0 to 3 and answer
    // D3DERR_NOTAVAILABLE for 4.
    return dwQuality < dwQualityLevels ? S_OK : D3DERR_NOTAVAILABLE;
}

DWORD IGPUDevice::GetFormatCapability(EGPU_RESOURCETYPE eResourceType, EGPU_FORMAT eFormat)
{
    if (!IsFormatResourceType(eResourceType)) {
        PFX_ASSERT(eResourceType == EGPURT_TEXTURE || eResourceType == EGPURT_CUBETEXTURE ||
                   eResourceType == EGPURT_VOLUMETEXTURE || eResourceType == EGPURT_SURFACE);
        return 0;
    }
    PFX_ASSERT(m_pD3DDevice);
    // The render-target, sRGB-write, blending and texture bits are asked of the resolve format of
    // eFormat; only the depth-stencil bit is asked of eFormat itself.
    const D3DFORMAT resolve = static_cast<D3DFORMAT>(GPUFMT_GetResolveTextureFormat(eFormat));
    DWORD mask = 0;
    if (_SUCCEEDED(CheckD3DDeviceFormat(D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, resolve)))
        mask |= GPUUSAGE_RENDERTARGET;
    if (_SUCCEEDED(CheckD3DDeviceFormat(D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, static_cast<D3DFORMAT>(eFormat))))
        mask |= GPUUSAGE_DEPTHSTENCIL;
    // The sRGB-write and blending bits are each tested together with render-target usage on a
    // surface.
    for (DWORD bit : {DWORD(GPUUSAGE_QUERY_SRGBWRITE), DWORD(GPUUSAGE_QUERY_POSTPIXELSHADER_BLENDING)}) {
        if (_SUCCEEDED(
                CheckD3DDeviceFormat(GPUUSAGE_FromD3DUsage(bit) | D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, resolve)))
            mask |= bit;
    }
    // The vertex-texture bit is dropped by the usage conversion: it is asked with the extra usage alone.
    for (DWORD extra : {DWORD(0), DWORD(D3DUSAGE_RENDERTARGET), DWORD(D3DUSAGE_DEPTHSTENCIL)}) {
        // Each texture bit is tried with no extra usage, then with render-target, then with
        // depth-stencil usage, and skipped once set, so one successful combination is enough: a
        // filter query failing alone but passing with render-target usage still sets the bit.
        for (DWORD bit :
             {DWORD(GPUUSAGE_QUERY_SRGBREAD), DWORD(GPUUSAGE_QUERY_FILTER), DWORD(GPUUSAGE_QUERY_VERTEXTEXTURE)}) {
            if (mask & bit) continue;
            if (_SUCCEEDED(CheckD3DDeviceFormat(GPUUSAGE_FromD3DUsage(bit) | extra, D3DRTYPE_TEXTURE, resolve)))
                mask |= bit;
        }
    }
    // Beyond the type check the mask ignores eResourceType: cube and volume textures get the same
    // surface and 2D-texture answers.
    return mask;
}

HRESULT IGPUDevice::CheckMultiSample(D3DFORMAT eFormat, D3DMULTISAMPLE_TYPE eType, DWORD dwQuality)
{
    return CheckDeviceMultiSampleQuality(eFormat, eType, dwQuality);
}

HRESULT IGPUDevice::CheckDeviceFormat(DWORD dwUsage, EGPU_RESOURCETYPE eResourceType, EGPU_FORMAT eFormat)
{
    if (!IsFormatResourceType(eResourceType)) {
        PFX_ASSERT(eResourceType == EGPURT_TEXTURE || eResourceType == EGPURT_CUBETEXTURE ||
                   eResourceType == EGPURT_VOLUMETEXTURE || eResourceType == EGPURT_SURFACE);
        // Unlike GetFormatCapability, which answers 0, an unknown type here gives E_NOTIMPL.
        return E_NOTIMPL;
    }
    PFX_ASSERT(m_pD3DDevice);
    // The library usage bits are translated to Direct3D usage and the resource type mapped, then
    // the same pre-filters and device query apply.
    return CheckD3DDeviceFormat(GPUUSAGE_FromD3DUsage(dwUsage), GPUUTIL_GetD3DResourceType(eResourceType),
                                static_cast<D3DFORMAT>(eFormat));
}

EGPU_FORMAT IGPUDevice::SelectSupportedFormat(DWORD dwRequired, EGPU_RESOURCETYPE eResourceType,
                                              const EGPU_FORMAT* peCandidates, int nCandidates, EGPU_FORMAT eFallback)
{
    // The first candidate holding every required bit wins, e.g. required render-target and
    // filtering skips a render-target-only candidate; with dwRequired 0 the first candidate wins,
    // a winning GPUFMT_UNKNOWN yields the fallback, and nCandidates of 0 or less returns the
    // fallback at once.
    for (int i = 0; i < nCandidates; ++i) {
        if ((GetFormatCapability(eResourceType, peCandidates[i]) & dwRequired) == dwRequired)
            return peCandidates[i] == GPUFMT_UNKNOWN ? eFallback : peCandidates[i];
    }
    return eFallback;
}

} // namespace PPFX
