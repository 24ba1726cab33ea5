// CRenderTexture: the process-wide render-target stack, binding, resolves, clears and tiling.
#include "gpu/GPUDevice.h"
#include "gpu/GPUFormat.h"
#include "gpu/GPUSurface.h"
#include "gpu/GPUTexture.h"
#include "gpu/GPUUtil.h"
#include "gpu/gpurendertexture.h"

namespace PPFX {

// Keeps one process-wide record of which render texture and mip level sits at each of the four
// render-target indexes, plus the texture behind the bound depth-stencil surface, and makes every
// change to that record. Binding through SetRenderTarget or SetRenderTextures first resolves
// whatever an index held, copying a separate render surface into its texture level with
// StretchRect, and then records the new texture. Resolving a slot empties it unless
// ERESOLVEF_CONTINUETORENDER is passed. While a tiling is in progress, a resolve without that flag
// ends the tiling instead, and EndTiling empties the whole record. ClearLevel borrows index 0 to
// clear each level's surfaces and restores the previous binding afterwards.
CRenderTexture* CRenderTexture::ms_apCurrentRenderTexture[NUM_RENDERTARGETS] = {nullptr, nullptr, nullptr, nullptr};
// Index 0 starts at ~0u, the value the resolve paths assert against. SetCurrentRenderTexture
// writes 0 for an emptied slot, so after the first write to index 0 the marker comes back only
// through ResetStatics.
uint32_t CRenderTexture::ms_uiRenderTextureLevel[NUM_RENDERTARGETS] = {~0u, 0, 0, 0};
CRenderTexture* CRenderTexture::ms_pCurrentDepthTexture = nullptr;
bool CRenderTexture::ms_bInTiling = false;
uint32_t CRenderTexture::ms_uiNumTilingRenderTargets = 0;
uint32_t CRenderTexture::ms_uiTilingFlags = 0;
VECTORT4<float> CRenderTexture::ms_vTilingClearColor(0.0f, 0.0f, 0.0f, 0.0f);
float CRenderTexture::ms_fTilingClearDepth = 1.0f;
uint32_t CRenderTexture::ms_uiTilingClearStencil = 0;
// Linear unless set to point. ResolveRenderTarget reads it only for multisampled sources that are
// not depth-stencil.
EDOWNSAMPLEFILTER CRenderTexture::ms_eDownSampleFilter = EDOWNSAMPLEFILTER_LINEAR;

namespace {

// Lets the resolve and tiling functions reset their optional bool outputs to false on entry. A
// null pointer means the caller does not want the value.
inline void ClearOut(bool* pb)
{
    if (pb) *pb = false;
}

} // namespace

// Writes the same values as the static initializers above, plus both depth-stencil formats
// (unknown), clear-on-create (true) and the device user count (zero). Index 0 gets the ~0u level
// marker back and the other indexes get 0.
void CRenderTexture::ResetStatics()
{
    for (uint32_t i = 0; i < NUM_RENDERTARGETS; ++i) {
        ms_apCurrentRenderTexture[i] = nullptr;
        ms_uiRenderTextureLevel[i] = i == 0 ? ~0u : 0u;
    }
    ms_pCurrentDepthTexture = nullptr;
    ms_bInTiling = false;
    ms_uiNumTilingRenderTargets = 0;
    ms_uiTilingFlags = 0;
    ms_vTilingClearColor = VECTORT4<float>(0.0f, 0.0f, 0.0f, 0.0f);
    ms_fTilingClearDepth = 1.0f;
    ms_uiTilingClearStencil = 0;
    ms_eDownSampleFilter = EDOWNSAMPLEFILTER_LINEAR;
    ms_aeDepthStencilFormat[0] = ms_aeDepthStencilFormat[1] = GPUFMT_UNKNOWN;
    ms_bClearOnCreate = true;
    ms_nDeviceUsers = 0;
}

// An out-of-range index asserts and then reads as an empty slot.
CRenderTexture* CRenderTexture::GetCurrentRenderTexturePtr(uint32_t uiIndex)
{
    PFX_RUNTIME_ASSERT(uiIndex < NUM_RENDERTARGETS);
    return uiIndex < NUM_RENDERTARGETS ? ms_apCurrentRenderTexture[uiIndex] : nullptr;
}

// Returns 0 for an out-of-range index. Index 0 returns ~0u until something is first bound or
// emptied there.
uint32_t CRenderTexture::GetCurrentRenderTextureLevel(uint32_t uiIndex)
{
    PFX_RUNTIME_ASSERT(uiIndex < NUM_RENDERTARGETS);
    return uiIndex < NUM_RENDERTARGETS ? ms_uiRenderTextureLevel[uiIndex] : 0;
}

// Storing null also forces the level to 0, so through this setter an empty slot reads level 0
// whatever uiLevel was.
void CRenderTexture::SetCurrentRenderTexture(uint32_t uiIndex, CRenderTexture* pTexture, uint32_t uiLevel)
{
    PFX_RUNTIME_ASSERT(uiIndex < NUM_RENDERTARGETS);
    if (uiIndex >= NUM_RENDERTARGETS) return;
    ms_apCurrentRenderTexture[uiIndex] = pTexture;
    ms_uiRenderTextureLevel[uiIndex] = pTexture ? uiLevel : 0;
}

// A negative index empties all four slots and also forgets the depth texture, while a single index
// leaves the depth texture as it is. Only the bookkeeping changes: nothing is resolved and no
// device binding is touched.
HRESULT CRenderTexture::ResetCurrentRenderTexture(int iIndex)
{
    if (iIndex < 0) {
        for (uint32_t i = 0; i < NUM_RENDERTARGETS; ++i) SetCurrentRenderTexture(i, nullptr, 0);
        ms_pCurrentDepthTexture = nullptr;
        return S_OK;
    }
    if (iIndex >= static_cast<int>(NUM_RENDERTARGETS)) {
        PFX_RUNTIME_ASSERT(iIndex < static_cast<int>(NUM_RENDERTARGETS));
        return E_INVALIDARG;
    }
    SetCurrentRenderTexture(static_cast<uint32_t>(iIndex), nullptr, 0);
    return S_OK;
}

HRESULT CRenderTexture::ResetCurrentDepthStencilTexture()
{
    ms_pCurrentDepthTexture = nullptr;
    return S_OK;
}

// True when this texture sits at any of the four indexes, at any level.
bool CRenderTexture::IsCurrentRenderTexture() const
{
    for (uint32_t i = 0; i < NUM_RENDERTARGETS; ++i)
        if (ms_apCurrentRenderTexture[i] == this) return true;
    return false;
}

// Counts the non-empty slots and reports the lowest-index one. With textures at indexes 1 and 3 it
// returns 2 and the texture at 1. ppFirst must not be null; it is written null first, so it stays
// null when the count is 0.
uint32_t CRenderTexture::CountCurrentRenderTextures(CRenderTexture** ppFirst)
{
    uint32_t n = 0;
    *ppFirst = nullptr;
    for (uint32_t i = 0; i < NUM_RENDERTARGETS; ++i) {
        if (!ms_apCurrentRenderTexture[i]) continue;
        if (!*ppFirst) *ppFirst = ms_apCurrentRenderTexture[i];
        ++n;
    }
    return n;
}

// Only these three formats count as carrying stencil; any other format yields false.
// SetRenderTextures uses this to drop a stencil clear.
bool CRenderTexture::HasStencil(EGPU_FORMAT eFormat)
{
    return eFormat == GPUFMT_D15S1 || eFormat == GPUFMT_D24S8 || eFormat == GPUFMT_D24X4S4;
}

// The device call comes first. If it fails, ms_pCurrentDepthTexture keeps its old value, so the
// record never names a depth texture whose surface the device refused. ClearLevel passes a null
// pair here to detach depth.
HRESULT CRenderTexture::SetDepthStencilSurface(IGPUSurface* pSurface, CRenderTexture* pDepthTexture)
{
    IGPUDevice* pGPUDevice = GetStaticGPUDevice();
    if (!pGPUDevice) return E_FAIL; // nothing bound to a device: no surface can be bound
    const HRESULT hr = pGPUDevice->SetDepthStencilSurface(pSurface);
    if (_FAILED(hr)) return hr;
    ms_pCurrentDepthTexture = pDepthTexture;
    return S_OK;
}

// ---- binding ---------------------------------------------------------------------------------------------

HRESULT CRenderTexture::SetRenderTarget(uint32_t uiIndex, uint32_t uiFlags, bool bSetViewport, uint32_t uiLevel,
                                        uint32_t uiDeviceFlags)
{
    // Binds one level of this texture at one index. It resolves what the index held, hands the
    // level's render surface for the current buffer mode to the device and records it, may begin
    // tiling, and then sets the viewport and the scissor frame.
    PFX_ASSERT(m_pGPUDevice);
    if (!m_pGPUDevice) return E_FAIL;
    if (uiIndex >= NUM_RENDERTARGETS || uiLevel >= m_uiGPUNumLevels) return E_INVALIDARG;
    // Worked out before anything changes. The frame is used only when the caller asks for it and
    // the device cannot address a border; the scissor then keeps edge texels unwritten.
    const bool bFrame = (uiFlags & ESRTF_BORDERFRAME) && !m_pGPUDevice->IsSupported_TextureAddress_Border();
    IGPUSurface* pSurface = GetGPURenderSurfaceLevel(uiLevel);
    HRESULT hr;
    // The old occupant of the index is resolved and dropped before the device target changes.
    // While tiling, the resolve is forced even with ESRTF_NORESOLVE, and it ends the tiling unless
    // uiFlags carries ERESOLVEF_CONTINUETORENDER.
    if (!(uiFlags & ESRTF_NORESOLVE) || IsInTiling()) {
        hr = ResolveCurrentRenderTarget(uiIndex, uiFlags, uiFlags, 0, 1.0f, 0, nullptr);
        if (_FAILED(hr)) return hr;
    }
    const GPUVIEWPORT& level = m_pLevelViewport[uiLevel];
    const uint32_t uiWidth = GetLevelWidth(uiLevel);
    const uint32_t uiHeight = GetLevelHeight(uiLevel);
    // A viewport call is made only when the stored level viewport's size differs from
    // GetLevelWidth/GetLevelHeight, or when the depth range is not exactly 0 to 1.
    const bool bViewportDiffers = level.Width != uiWidth || level.Height != uiHeight;

    hr = m_pGPUDevice->SetRenderTarget(uiIndex, pSurface, uiDeviceFlags);
    if (_FAILED(hr)) return hr;
    // Recorded only after the device accepted the surface. On a failed bind the slot is therefore
    // empty, because the resolve above cleared it, unless NORESOLVE skipped that resolve.
    SetCurrentRenderTexture(uiIndex, this, uiLevel);

    // Only a level with tile data begins tiling. A BeginTiling failure, such as a tiling already
    // in progress, is asserted but does not fail the bind.
    if (!(uiFlags & ESRTF_NOBEGINTILING) && GetRenderTile(uiLevel)) {
        hr = BeginTiling(8, nullptr, 1.0f, 0);
        PFX_ASSERT(_SUCCEEDED(hr));
    }
    if (bSetViewport && (bViewportDiffers || m_fViewportMinZ != 0.0f || m_fViewportMaxZ != 1.0f)) {
        GPUVIEWPORT viewport;
        GPUUtil_SetViewport(&viewport, uiWidth, uiHeight, GetViewportX(uiLevel), GetViewportY(uiLevel), m_fViewportMinZ,
                            m_fViewportMaxZ);
        hr = m_pGPUDevice->SetViewport(&viewport);
        if (_FAILED(hr)) return hr;
    }
    // The scissor keeps a one-pixel frame but is never empty. Width 2 gives left 1 and right 1, so
    // left drops to 0 and the rect is 0..1. Width 1 gives right 0, so left drops to 0 and right
    // rises to 1.
    if (bFrame) {
        RECT rect = {1, 1, static_cast<LONG>(uiWidth) - 1, static_cast<LONG>(uiHeight) - 1};
        if (rect.right <= rect.left) {
            --rect.left;
            if (rect.right <= rect.left) ++rect.right;
        }
        if (rect.bottom <= rect.top) {
            --rect.top;
            if (rect.bottom <= rect.top) ++rect.bottom;
        }
        // The result is not checked, so a scissor failure still returns S_OK.
        m_pGPUDevice->SetScissorRect(&rect);
    }
    return S_OK;
}

HRESULT CRenderTexture::SetRenderTextures(int nTextures, CRenderTexture* const* apTextures, IGPUSurface* pDepthStencil,
                                          CRenderTexture* pDepthTexture, uint32_t uiClearFlags,
                                          const VECTORT4<float>* pClearColor, float fClearDepth,
                                          uint32_t uiClearStencil, uint32_t uiBindFlags, uint32_t uiDeviceFlags)
{
    // Resolves and empties all four indexes and the depth texture first, or ends the tiling if one
    // is in progress, so every slot starts empty before the new set is bound.
    HRESULT hr = ResolveCurrentRenderTextures(ERRTIDF_ALL, 0);
    if (_FAILED(hr)) {
        PFX_ASSERT(_SUCCEEDED(hr));
        return hr;
    }
    IGPUDevice* pGPUDevice = GetStaticGPUDevice();
    if (!pGPUDevice) {
        // No render texture holds a device: there is nothing to bind to.
        PFX_ASSERT(pGPUDevice);
        return E_FAIL;
    }
    CRenderTexture* pFirst = nullptr;
    for (uint32_t i = 0; i < NUM_RENDERTARGETS; ++i) {
        // Indexes at or beyond nTextures, every index when apTextures is null, and null entries
        // all get a null device target.
        CRenderTexture* pTexture = apTextures && static_cast<int>(i) < nTextures ? apTextures[i] : nullptr;
        if (pTexture) {
            PFX_ASSERT(i == 0);
            // Each texture is bound without a resolve, since that was done above, and without
            // tiling, which is begun once below for the whole set. Only the first bound texture
            // sets the viewport.
            hr = pTexture->SetRenderTarget(i, uiBindFlags | ESRTF_NORESOLVE | ESRTF_NOBEGINTILING, !pFirst, 0,
                                           uiDeviceFlags);
            PFX_ASSERT(_SUCCEEDED(hr));
            if (!pFirst) {
                pFirst = pTexture;
                // These two device flag bits reach only the first bound texture's SetRenderTarget.
                uiDeviceFlags &= ~(0x10000u | 0x20000u);
            }
        } else {
            hr = pGPUDevice->SetRenderTarget(i, nullptr, 0);
            PFX_ASSERT(_SUCCEEDED(hr));
        }
    }
    // The depth-stencil surface is bound even when no texture was, and a failure is only asserted.
    hr = SetDepthStencilSurface(pDepthStencil, pDepthTexture);
    PFX_ASSERT(_SUCCEEDED(hr));
    // With no texture bound there is no clear and no tiling, even if uiClearFlags asks for them.
    if (!pFirst) return S_OK;
    // If the first texture's level 0 has tile data, the clear becomes a tiling begin and the clear
    // values are stored rather than used now. The flag value grows by 5 for a target clear and by
    // 10 for a depth or stencil clear, so a full clear gives 23.
    if (pFirst->GetRenderTile(0)) {
        uint32_t uiTilingFlags = 8;
        if (uiClearFlags & D3DCLEAR_TARGET) uiTilingFlags += 5;
        if (uiClearFlags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) uiTilingFlags += 10;
        hr = BeginTiling(uiTilingFlags, pClearColor, fClearDepth, uiClearStencil);
        PFX_ASSERT(_SUCCEEDED(hr));
    } else if (uiClearFlags) {
        // The target bit and other non-depth bits pass through. Depth and stencil are added back
        // only when a depth-stencil surface was given, so with pDepthStencil null a ZBUFFER-only
        // request clears nothing.
        uint32_t uiFlags = uiClearFlags & ~static_cast<uint32_t>(D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL);
        if (pDepthStencil) {
            // Each buffer is cleared as asked: a depth-only clear leaves the stencil as it was, and a format
            // without stencil gets no stencil clear.
            if (uiClearFlags & D3DCLEAR_ZBUFFER) uiFlags |= D3DCLEAR_ZBUFFER;
            if ((uiClearFlags & D3DCLEAR_STENCIL) && HasStencil(pDepthStencil->RefPixelDesc().m_eFormat))
                uiFlags |= D3DCLEAR_STENCIL;
        }
        if (uiFlags) {
            hr = pGPUDevice->ClearWithColor(uiFlags, pClearColor, fClearDepth, uiClearStencil);
            PFX_ASSERT(_SUCCEEDED(hr));
        }
    }
    return S_OK;
}

HRESULT CRenderTexture::SetRenderTextures(CRenderTexture* pTexture0, CRenderTexture* pTexture1,
                                          CRenderTexture* pTexture2, CRenderTexture* pTexture3,
                                          IGPUSurface* pDepthStencil, CRenderTexture* pDepthTexture,
                                          uint32_t uiClearFlags, const VECTORT4<float>* pClearColor, float fClearDepth,
                                          uint32_t uiClearStencil, uint32_t uiBindFlags, uint32_t uiDeviceFlags)
{
    // Fixed four-slot form of the array overload.
    CRenderTexture* const apTextures[NUM_RENDERTARGETS] = {pTexture0, pTexture1, pTexture2, pTexture3};
    return SetRenderTextures(NUM_RENDERTARGETS, apTextures, pDepthStencil, pDepthTexture, uiClearFlags, pClearColor,
                             fClearDepth, uiClearStencil, uiBindFlags, uiDeviceFlags);
}

HRESULT CRenderTexture::SetRenderTexture(CRenderTexture* pTexture, IGPUSurface* pDepthStencil,
                                         CRenderTexture* pDepthTexture, uint32_t uiClearFlags,
                                         const VECTORT4<float>* pClearColor, float fClearDepth, uint32_t uiClearStencil,
                                         uint32_t uiBindFlags, uint32_t uiDeviceFlags)
{
    // Single-texture form: indexes 1 to 3 are unbound.
    return SetRenderTextures(pTexture, nullptr, nullptr, nullptr, pDepthStencil, pDepthTexture, uiClearFlags,
                             pClearColor, fClearDepth, uiClearStencil, uiBindFlags, uiDeviceFlags);
}

// ---- resolves --------------------------------------------------------------------------------------------

HRESULT CRenderTexture::ResolveCurrentRenderTextures(uint32_t uiIndexFlags, uint32_t uiResolveFlags)
{
    // Shorthand that uses the same flags for color and depth, with no depth owner and no outputs.
    return ResolveCurrentRenderTargets(uiIndexFlags, uiResolveFlags, uiResolveFlags, nullptr, 0, 1.0f, 0, nullptr,
                                       nullptr);
}

HRESULT CRenderTexture::ResolveCurrentRenderTargets(uint32_t uiIndexFlags, uint32_t uiResolveFlags,
                                                    uint32_t uiResolveDepthFlags, CRenderTexture* pDepthOwner,
                                                    uint32_t uiClearFlags, float fClearDepth, uint32_t uiClearStencil,
                                                    bool* pbResolved, bool* pbDepthResolved)
{
    ClearOut(pbResolved);
    ClearOut(pbDepthResolved);
    // Continue mode must be asked for on both color and depth, as the assert demands. Without it,
    // a tiling in progress makes this call only end the tiling, which empties every slot and
    // returns at once.
    const bool bContinue = (uiResolveFlags & ERESOLVEF_CONTINUETORENDER) != 0;
    if (bContinue) PFX_ASSERT(uiResolveDepthFlags & ERESOLVEF_CONTINUETORENDER);
    if (!bContinue && IsInTiling())
        return EndTiling(uiClearFlags, fClearDepth, uiClearStencil, pbResolved, pbDepthResolved);
    HRESULT hr;
    // Depth is resolved before the color indexes while their slots still hold textures. When
    // pDepthOwner is null, the depth resolve searches those slots for an owner.
    if (uiIndexFlags & ERRTIDF_DS) {
        hr = ResolveCurrentDepthStencilTexture(uiResolveDepthFlags, pDepthOwner, fClearDepth, uiClearStencil,
                                               pbDepthResolved);
        if (_FAILED(hr)) return hr;
    }
    for (uint32_t i = 0; i < NUM_RENDERTARGETS; ++i) {
        // Bits 0 to 3 of uiIndexFlags select indexes 0 to 3; for example,
        // ERRTIDF_RT_0|ERRTIDF_RT_2 (5) resolves indexes 0 and 2 only. The first failing index
        // stops the loop and leaves the later slots bound.
        if (!(uiIndexFlags & (1u << i))) continue;
        hr = ResolveCurrentRenderTarget(i, uiResolveFlags, uiResolveDepthFlags, uiClearFlags, fClearDepth,
                                        uiClearStencil, pbResolved);
        if (_FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT CRenderTexture::ResolveCurrentRenderTarget(uint32_t uiIndex, uint32_t uiResolveFlags,
                                                   uint32_t uiResolveDepthFlags, uint32_t uiClearFlags,
                                                   float fClearDepth, uint32_t uiClearStencil, bool* pbResolved)
{
    ClearOut(pbResolved);
    if (uiIndex >= NUM_RENDERTARGETS) {
        PFX_ASSERT(uiIndex < NUM_RENDERTARGETS);
        return E_INVALIDARG;
    }
    const bool bContinue = (uiResolveFlags & ERESOLVEF_CONTINUETORENDER) != 0;
    // The tiling is ended, emptying all four slots, before this index is even looked at.
    if (!bContinue && IsInTiling()) return EndTiling(uiClearFlags, fClearDepth, uiClearStencil, pbResolved, nullptr);
    CRenderTexture* pTexture = ms_apCurrentRenderTexture[uiIndex];
    // An empty slot is a success with nothing to do.
    if (!pTexture) return S_OK;
    if (!pTexture->m_pGPUDevice) return E_FAIL; // a recorded texture without device: nothing to copy with
    PFX_ASSERT(ms_uiRenderTextureLevel[uiIndex] != ~0u);
    const HRESULT hr = pTexture->ResolveRenderTargetLevel(uiIndex, ms_uiRenderTextureLevel[uiIndex], uiResolveFlags,
                                                          uiResolveDepthFlags, false, uiClearFlags, fClearDepth,
                                                          uiClearStencil, pbResolved);
    if (_FAILED(hr)) return hr;
    // Without continue mode the slot is emptied only after a successful resolve; on failure it
    // stays recorded.
    if (!bContinue) SetCurrentRenderTexture(uiIndex, nullptr, 0);
    return S_OK;
}

HRESULT CRenderTexture::ResolveRenderTargetLevel(uint32_t uiIndex, uint32_t uiLevel, uint32_t uiResolveFlags,
                                                 uint32_t uiResolveDepthFlags, bool bSkipCheck, uint32_t, float,
                                                 uint32_t, bool* pbResolved)
{
    ClearOut(pbResolved);
    PFX_ASSERT(m_pGPUDevice);
    if (!m_pGPUDevice) return E_FAIL;
    // A level of ~0u means the level recorded at uiIndex.
    if (uiLevel == ~0u && uiIndex < NUM_RENDERTARGETS) {
        uiLevel = ms_uiRenderTextureLevel[uiIndex];
        PFX_ASSERT(uiLevel != ~0u);
    }
    // An untiled level resolves once with tile -1, and a tiled level resolves once per tile. Every
    // tile is attempted even after a failure, and the last failure is returned.
    const RENDERTILE* pTile = GetRenderTile(uiLevel);
    if (!pTile)
        return ResolveRenderTarget(uiIndex, uiLevel, uiResolveFlags, uiResolveDepthFlags, -1, bSkipCheck, nullptr);
    HRESULT hrLast = S_OK;
    for (uint32_t t = 0; t < pTile->m_uiNumTiles; ++t) {
        const HRESULT hr = ResolveRenderTarget(uiIndex, uiLevel, uiResolveFlags, uiResolveDepthFlags,
                                               static_cast<int>(t), bSkipCheck, nullptr);
        if (_FAILED(hr)) hrLast = hr;
    }
    return hrLast;
}

HRESULT CRenderTexture::ResolveRenderTarget(uint32_t uiIndex, uint32_t uiLevel, uint32_t, uint32_t, int,
                                            bool bSkipCheck, bool* pbResolved)
{
    ClearOut(pbResolved);
    PFX_ASSERT(m_pGPUDevice);
    if (!m_pGPUDevice) return E_FAIL;
    if (uiLevel == ~0u && uiIndex < NUM_RENDERTARGETS) uiLevel = ms_uiRenderTextureLevel[uiIndex];
    if (uiLevel >= m_uiGPUNumLevels) return E_INVALIDARG;

    IGPUSurface* pSource = GetGPURenderSurfaceLevel(uiLevel);
    HRESULT hr = S_OK;
    // The check requires this texture to be recorded at uiIndex, with the device target there
    // either empty or this level's render surface. An index of 4 or more skips the check. With
    // bSkipCheck, as ClearLevel passes it, a mismatch is ignored and the copy still happens.
    if (uiIndex < NUM_RENDERTARGETS) {
        IGPUSurface* pBound = m_pGPUDevice->GetRenderTarget(uiIndex);
        if ((pBound && pBound != pSource) || ms_apCurrentRenderTexture[uiIndex] != this) hr = E_INVALIDARG;
    }
    if (_FAILED(hr) && !bSkipCheck) {
        PFX_ASSERT(_SUCCEEDED(hr));
        return E_INVALIDARG;
    }
    // The destination is the texture's own level surface. When the render surface is that surface,
    // or wraps the same D3D surface, rendering already went into the texture and nothing is
    // copied.
    IGPUSurface* pDestination = GetGPUSurfaceLevel(uiLevel);
    if (!pSource || !pDestination) return E_FAIL;
    if (pSource == pDestination || pSource->GetD3DSurface() == pDestination->GetD3DSurface()) return S_OK;

    const GPUPIXELDESC& src = pSource->RefPixelDesc();
    const GPUPIXELDESC& dst = pDestination->RefPixelDesc();
    const bool bDepthStencil = GPUFMT_IsDepthStencilFormat(src.m_eFormat);
    D3DTEXTUREFILTERTYPE eFilter;
    // Multisampled sources use the class's downsample filter, forced to point for depth-stencil.
    // Single-sample sources copy with point when the sizes match exactly and with linear when
    // stretching, for example 1024x512 into 512x256.
    if (GPUUTIL_IsMultisampled(src.m_eMultisampleType, src.m_uiMultisampleQuality))
        eFilter = ms_eDownSampleFilter != EDOWNSAMPLEFILTER_POINT && !bDepthStencil ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    else eFilter = src.m_uiWidth == dst.m_uiWidth && src.m_uiHeight == dst.m_uiHeight ? D3DTEXF_POINT : D3DTEXF_LINEAR;
    PFX_ASSERT(!bDepthStencil);
    IDirect3DDevice9* pD3DDevice = GetD3DDevice();
    if (!pD3DDevice) return E_FAIL;
    // Copies the whole source into the whole destination and returns the device's failure code as
    // it is.
    hr = pD3DDevice->StretchRect(pSource->GetD3DSurface(), nullptr, pDestination->GetD3DSurface(), nullptr, eFilter);
    return _FAILED(hr) ? hr : S_OK;
}

HRESULT CRenderTexture::ResolveCurrentDepthStencilTexture(uint32_t uiResolveDepthFlags, CRenderTexture* pDepthOwner,
                                                          float fClearDepth, uint32_t uiClearStencil, bool* pbResolved)
{
    ClearOut(pbResolved);
    const bool bContinue = (uiResolveDepthFlags & ERESOLVEF_CONTINUETORENDER) != 0;
    // As on the color path, a tiling in progress is ended instead. The caller's flag is passed as
    // EndTiling's depth output.
    if (!bContinue && IsInTiling()) return EndTiling(0, fClearDepth, uiClearStencil, nullptr, pbResolved);
    if (!ms_pCurrentDepthTexture) return S_OK;
    if (!GetStaticGPUDevice()) {
        PFX_ASSERT(GetStaticGPUDevice());
        return E_FAIL;
    }
    // The owner is pDepthOwner when given, otherwise the lowest non-empty color index, which is
    // expected to be bound at level 0.
    CRenderTexture* pOwner = pDepthOwner;
    for (uint32_t i = 0; !pOwner && i < NUM_RENDERTARGETS; ++i) {
        if (ms_apCurrentRenderTexture[i]) {
            pOwner = ms_apCurrentRenderTexture[i];
            PFX_ASSERT(GetCurrentRenderTextureLevel(i) == 0);
        }
    }
    if (pOwner) {
        const HRESULT hr =
            pOwner->ResolveDepthStencilTexture(uiResolveDepthFlags, fClearDepth, uiClearStencil, pbResolved);
        if (_FAILED(hr)) return hr;
        // In continue mode the depth texture stays recorded. Otherwise it is forgotten, also when
        // no owner was found.
        if (bContinue) return S_OK;
    }
    ms_pCurrentDepthTexture = nullptr;
    return S_OK;
}

HRESULT CRenderTexture::ResolveDepthStencilTexture(uint32_t uiFlags, float fClearDepth, uint32_t uiClearStencil,
                                                   bool* pbResolved)
{
    ClearOut(pbResolved);
    // Uses this texture's level 0 tile data; without tile data one call with tile -1 is made.
    const RENDERTILE* pTile = GetRenderTile(0);
    const uint32_t nTiles = pTile ? pTile->m_uiNumTiles : 1;
    HRESULT hrLast = S_OK;
    for (uint32_t t = 0; t < nTiles; ++t) {
        const HRESULT hr = ResolveDepthStencilTextureTile(uiFlags, pTile ? static_cast<int>(t) : -1, fClearDepth,
                                                          uiClearStencil, nullptr);
        if (_FAILED(hr)) hrLast = hr;
    }
    return hrLast;
}

HRESULT CRenderTexture::ResolveDepthStencilTextureTile(uint32_t, int, float, uint32_t, bool* pbResolved)
{
    ClearOut(pbResolved);
    PFX_ASSERT(m_pGPUDevice);
    // Works on the depth texture recorded by SetDepthStencilSurface, not on this texture. If none
    // is recorded, the call fails as an argument error.
    CRenderTexture* pDepthTexture = ms_pCurrentDepthTexture;
    if (!pDepthTexture) {
        PFX_ASSERT(pDepthTexture);
        return E_INVALIDARG;
    }
    IGPUDevice* pGPUDevice = m_pGPUDevice;
    PFX_ASSERT(pGPUDevice);
    if (!pGPUDevice) return E_FAIL;
    IGPUSurface* pGPUDepthStencilSurface = pGPUDevice->GetDepthStencilSurface();
    PFX_ASSERT(pGPUDepthStencilSurface);
    IGPUSurface* pGPUDepthTextureSurface = nullptr;
    if (pDepthTexture->GetGPUTexture()) pDepthTexture->GetGPUTexture()->GetSurfaceLevel(0, &pGPUDepthTextureSurface);
    PFX_ASSERT(pGPUDepthTextureSurface);
    if (pGPUDepthTextureSurface) pGPUDepthTextureSurface->Release();
    return S_OK;
}

// ---- tiling ----------------------------------------------------------------------------------------------

HRESULT CRenderTexture::BeginTiling(uint32_t uiFlags, const VECTORT4<float>* pClearColor, float fClearDepth,
                                    uint32_t uiClearStencil)
{
    // Tiling does not nest: a second BeginTiling before EndTiling fails with E_UNEXPECTED and
    // changes nothing.
    if (IsInTiling()) {
        PFX_ERROR("CRenderTexture::BeginTiling(): CRenderTexture::BeginTiling() has already been called.\nYou have to "
                  "call EndTiling() before next BeginTiling().\n");
        PFX_ASSERT(!IsInTiling());
        return E_UNEXPECTED;
    }
    CRenderTexture* pFirst = nullptr;
    // The count is kept so EndTiling can assert that the same number of targets is still bound.
    ms_uiNumTilingRenderTargets = CountCurrentRenderTextures(&pFirst);
    if (!pFirst) {
        PFX_ERROR("CRenderTexture::BeginTiling(): Any render target textures not found.\n");
        PFX_ASSERT(false);
        return E_UNEXPECTED;
    }
    // Terminates because pFirst was taken from the slots, so it is found at or before index 3.
    uint32_t uiFirstIndex = 0;
    while (ms_apCurrentRenderTexture[uiFirstIndex] != pFirst) ++uiFirstIndex;
    // Tile data is looked up only for the first texture's bound level; textures at other indexes
    // are not checked.
    const RENDERTILE* pRenderTile = pFirst->GetRenderTile(ms_uiRenderTextureLevel[uiFirstIndex]);
    if (!pRenderTile) {
        PFX_ERROR("CRenderTexture::BeginTiling(): Current render texture(s) must have tiling informations.\n");
        PFX_ASSERT(pRenderTile);
        return E_UNEXPECTED;
    }
    // No clear is issued here; the flags and clear values are only kept in the statics.
    ms_uiTilingFlags = uiFlags;
    ms_vTilingClearColor = pClearColor ? *pClearColor : VECTORT4<float>(0.0f, 0.0f, 0.0f, 0.0f);
    ms_fTilingClearDepth = fClearDepth;
    ms_uiTilingClearStencil = uiClearStencil;
    ms_bInTiling = true;
    return S_OK;
}

HRESULT CRenderTexture::EndTiling(uint32_t, float, uint32_t, bool* pbResolved, bool* pbDepthResolved)
{
    ClearOut(pbResolved);
    ClearOut(pbDepthResolved);
    if (!IsInTiling()) {
        PFX_ERROR("CRenderTexture::EndTiling(): CRenderTexture::BeginTiling() was never called.\nEndTiling() must be "
                  "called after BeginTiling().\n");
        PFX_ASSERT(IsInTiling());
        return E_UNEXPECTED;
    }
    CRenderTexture* pFirst = nullptr;
    const uint32_t uiNumMRTs = CountCurrentRenderTextures(&pFirst);
    PFX_ASSERT(uiNumMRTs == ms_uiNumTilingRenderTargets);
    uint32_t uiFirstIndex = 0;
    while (pFirst && ms_apCurrentRenderTexture[uiFirstIndex] != pFirst) ++uiFirstIndex;
    const RENDERTILE* pRenderTile = pFirst ? pFirst->GetRenderTile(ms_uiRenderTextureLevel[uiFirstIndex]) : nullptr;
    if (!pRenderTile) {
        PFX_ERROR("CRenderTexture::EndTiling(): Current render texture(s) must have tiling informations.\n");
        PFX_ASSERT(pRenderTile);
        return E_UNEXPECTED;
    }
    // Ending a tiling empties all four indexes and the depth texture record. The stored clear
    // color, depth and stencil keep their last values.
    ResetCurrentRenderTexture(-1);
    ms_bInTiling = false;
    ms_uiTilingFlags = 0;
    return S_OK;
}

// ---- clears ----------------------------------------------------------------------------------------------

HRESULT CRenderTexture::Clear(const VECTORT4<float>* pColor)
{
    // Clears every level in both buffer modes.
    return ClearLevel(pColor, -1);
}

HRESULT CRenderTexture::ClearLevel(const VECTORT4<float>* pColor, int iLevel)
{
    if (!m_pGPUDevice) {
        PFX_ASSERT(m_pGPUDevice);
        return E_ABORT;
    }
    // A level below -1, or at or past the level count, is rejected. Missing device resources then
    // give E_FAIL.
    if (iLevel >= static_cast<int>(m_uiGPUNumLevels) || iLevel < -1) return E_INVALIDARG;
    if (!HasDeviceResources()) return E_FAIL;
    HRESULT hr;
    // If another texture holds index 0, it is resolved and emptied first (ending any tiling), so
    // its content reaches its texture before index 0 is borrowed. When this texture is already
    // there, that resolve is skipped.
    if (ms_apCurrentRenderTexture[0] != this) {
        hr = ResolveCurrentRenderTextures(ERRTIDF_RT_0, 0);
        if (_FAILED(hr)) return hr;
    }
    const VECTORT4<float> vColor = pColor ? *pColor : VECTORT4<float>(0.0f, 0.0f, 0.0f, 0.0f);
    IGPUSurface* pKeptTarget = nullptr;
    IGPUSurface* pKeptDepth = nullptr;
    // The device's target 0 and depth surface are held so they can be put back at the end. Scissor
    // testing is switched off so the clear covers the whole surface, and it stays off afterwards.
    m_pGPUDevice->AcquireRenderTarget(0, &pKeptTarget);
    m_pGPUDevice->AcquireDepthStencilSurface(&pKeptDepth);
    m_pGPUDevice->SetRenderState_ScissorTestEnable(FALSE);
    // Saved because the loop switches the buffer mode to reach each mode's surfaces through
    // GetGPURenderSurfaceLevel.
    const EMULTISAMPLEBUFFERMODE eKeptMode = m_eMultisampleBufferMode;
    CRenderTexture* const pKeptIndex0 = ms_apCurrentRenderTexture[0];
    const uint32_t uiKeptLevel0 = ms_uiRenderTextureLevel[0];

    HRESULT hrResult = S_OK;
    const uint32_t uiFirst = iLevel < 0 ? 0 : static_cast<uint32_t>(iLevel);
    const uint32_t uiEnd = iLevel < 0 ? m_uiGPUNumLevels : uiFirst + 1;
    // A failed clear breaks the mode loop and also stops the level loop.
    for (uint32_t l = uiFirst; l < uiEnd && _SUCCEEDED(hrResult); ++l) {
        for (int m = 0; m < EMSBM_NUM_MULTISAMPLEBUFFERMODES; ++m) {
            m_eMultisampleBufferMode = static_cast<EMULTISAMPLEBUFFERMODE>(m);
            IGPUSurface* pSurface = GetGPURenderSurfaceLevel(l);
            // A level whose single-sample surface is the same as its automatic one is cleared
            // once, not twice.
            if (m == EMSBM_FORCESINGLESAMPLEBUFFER &&
                pSurface == GetGPURenderSurfaceLevelOfMode(l, EMSBM_AUTOMULTISAMPLEBUFFER))
                continue;
            // Depth is detached for each clear, so only color is cleared; this also empties the
            // depth texture record.
            SetDepthStencilSurface(nullptr, nullptr);
            hr = m_pGPUDevice->SetRenderTarget(0, pSurface, 0);
            if (_SUCCEEDED(hr)) hr = m_pGPUDevice->ClearWithColor(D3DCLEAR_TARGET, &vColor, 1.0f, 0);
            if (_FAILED(hr)) {
                hrResult = hr;
                break;
            }
            // Index 0 is recorded as this level just for the resolve, which copies a cleared
            // separate surface into the texture level. With bSkipCheck set and the result ignored,
            // a failed copy does not fail the clear.
            ms_apCurrentRenderTexture[0] = this;
            ms_uiRenderTextureLevel[0] = l;
            ResolveRenderTargetLevel(0, l, 0, 0, true, 0, 1.0f, 0, nullptr);
        }
    }
    // Everything is put back, also after a failure.
    m_eMultisampleBufferMode = eKeptMode;
    ms_apCurrentRenderTexture[0] = pKeptIndex0;
    ms_uiRenderTextureLevel[0] = uiKeptLevel0;
    m_pGPUDevice->SetRenderTarget(0, pKeptTarget, 0);
    m_pGPUDevice->SetDepthStencilSurface(pKeptDepth);
    if (pKeptTarget) pKeptTarget->Release();
    if (pKeptDepth) pKeptDepth->Release();
    // The depth-stencil surface is restored on the device, but the depth texture record is left
    // empty.
    ms_pCurrentDepthTexture = nullptr;
    return hrResult;
}

} // namespace PPFX
