// Device wrapper: per-state setters, the render and sampler state modes with their caches, viewport,
// scissor, clears and drawing.
#include "gpu/GPUDevice.h"

#include <cstring>

namespace PPFX {

namespace {

// The render state mode packs four fields into one integer: blend in bits 0-2, color mask in bit
// 3, sRGB write in bit 4 and scissor test in bit 5. For example, mode 0x2A (binary 101010) gives
// blend 2, color mask 1, sRGB write 0 and scissor test 1.
int BlendOf(int eMode)
{
    return eMode & 7;
}
int ColorMaskOf(int eMode)
{
    return (eMode >> 3) & 1;
}
int SRGBWriteOf(int eMode)
{
    return (eMode >> 4) & 1;
}
int ScissorTestOf(int eMode)
{
    return (eMode >> 5) & 1;
}

// Copies the float's bit pattern into a DWORD because the depth bias render states receive a float
// through the DWORD argument. A numeric cast would convert the value instead, so 1.5f would arrive
// as 1.
DWORD FloatBits(float f)
{
    DWORD bits;
    std::memcpy(&bits, &f, sizeof(bits));
    return bits;
}

} // namespace

// ---- per-state setters ---------------------------------------------------------------------------------

HRESULT IGPUDevice::SetRenderState_ColorWriteEnable(DWORD dwValue)
{
    // Like the other single-state setters, this passes the value straight to the D3D9 device and
    // returns its HRESULT without caching anything.
    return m_pD3DDevice->SetRenderState(D3DRS_COLORWRITEENABLE, dwValue);
}

HRESULT IGPUDevice::SetRenderState_ZWriteEnable(DWORD dwValue)
{
    return m_pD3DDevice->SetRenderState(D3DRS_ZWRITEENABLE, dwValue);
}

HRESULT IGPUDevice::SetRenderState_ZEnable(DWORD dwValue)
{
    return m_pD3DDevice->SetRenderState(D3DRS_ZENABLE, dwValue);
}

HRESULT IGPUDevice::SetRenderState_ZFunc(DWORD dwValue)
{
    return m_pD3DDevice->SetRenderState(D3DRS_ZFUNC, dwValue);
}

HRESULT IGPUDevice::SetRenderState_AlphaTestEnable(DWORD dwValue)
{
    return m_pD3DDevice->SetRenderState(D3DRS_ALPHATESTENABLE, dwValue);
}

HRESULT IGPUDevice::SetRenderState_AlphaFunc(DWORD dwFunc, float fReference)
{
    // Only the ALPHAREF call's HRESULT is returned; the ALPHAFUNC result is dropped.
    m_pD3DDevice->SetRenderState(D3DRS_ALPHAFUNC, dwFunc);
    // The 0..1 reference is scaled to 0..255 and truncated toward zero, so 0.5f gives 127. Values
    // outside 0..1 are not clamped, so 1.2f gives 306.
    return m_pD3DDevice->SetRenderState(D3DRS_ALPHAREF, static_cast<DWORD>(static_cast<int>(fReference * 255.0f)));
}

HRESULT IGPUDevice::SetRenderState_AlphaBlendEnable(DWORD dwValue)
{
    return m_pD3DDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, dwValue);
}

HRESULT IGPUDevice::SetRenderState_BlendFunc(DWORD dwSource, DWORD dwDestination)
{
    m_pD3DDevice->SetRenderState(D3DRS_SRCBLEND, dwSource);
    return m_pD3DDevice->SetRenderState(D3DRS_DESTBLEND, dwDestination);
}

HRESULT IGPUDevice::SetRenderState_BlendFactor(float r, float g, float b, float a)
{
    // Not clamped: each channel keeps the low eight bits of its scaled value.
    auto channel = [](float c) { return static_cast<DWORD>(static_cast<int64_t>(c * 255.9999f)) & 0xFFu; };
    // Packs the channels in ARGB order. For example, (r,g,b,a) = (1, 0.5, 0, 1) gives r 255, g 127
    // (127.99995 truncated), b 0 and a 255, so the color is 0xFFFF7F00.
    const DWORD color = (channel(a) << 24) | (channel(r) << 16) | (channel(g) << 8) | channel(b);
    return m_pD3DDevice->SetRenderState(D3DRS_BLENDFACTOR, color);
}

HRESULT IGPUDevice::SetRenderState_DitherEnable(DWORD dwValue)
{
    return m_pD3DDevice->SetRenderState(D3DRS_DITHERENABLE, dwValue);
}

HRESULT IGPUDevice::SetRenderState_FogEnable(DWORD dwValue)
{
    return m_pD3DDevice->SetRenderState(D3DRS_FOGENABLE, dwValue);
}

HRESULT IGPUDevice::SetRenderState_Lighting(DWORD dwValue)
{
    return m_pD3DDevice->SetRenderState(D3DRS_LIGHTING, dwValue);
}

HRESULT IGPUDevice::SetRenderState_ScissorTestEnable(DWORD dwValue)
{
    return m_pD3DDevice->SetRenderState(D3DRS_SCISSORTESTENABLE, dwValue);
}

HRESULT IGPUDevice::SetRenderState_StencilEnable(DWORD dwValue)
{
    return m_pD3DDevice->SetRenderState(D3DRS_STENCILENABLE, dwValue);
}

HRESULT IGPUDevice::SetRenderState_FillMode(DWORD dwValue)
{
    return m_pD3DDevice->SetRenderState(D3DRS_FILLMODE, dwValue);
}

HRESULT IGPUDevice::SetRenderState_ShadeMode(DWORD dwValue)
{
    return m_pD3DDevice->SetRenderState(D3DRS_SHADEMODE, dwValue);
}

HRESULT IGPUDevice::SetRenderState_CullMode(DWORD dwValue)
{
    return m_pD3DDevice->SetRenderState(D3DRS_CULLMODE, dwValue);
}

HRESULT IGPUDevice::SetRenderState_SRGBWriteEnable(DWORD dwValue)
{
    return m_pD3DDevice->SetRenderState(D3DRS_SRGBWRITEENABLE, dwValue);
}

HRESULT IGPUDevice::SetSamplerState_Filter(uint32_t uiSampler, DWORD dwMin, DWORD dwMag, DWORD dwMip)
{
    // Only the mip filter call's HRESULT reaches the caller; the min and mag results are dropped.
    m_pD3DDevice->SetSamplerState(uiSampler, D3DSAMP_MINFILTER, dwMin);
    m_pD3DDevice->SetSamplerState(uiSampler, D3DSAMP_MAGFILTER, dwMag);
    return m_pD3DDevice->SetSamplerState(uiSampler, D3DSAMP_MIPFILTER, dwMip);
}

HRESULT IGPUDevice::SetSamplerState_Address(uint32_t uiSampler, DWORD dwU, DWORD dwV, DWORD dwW)
{
    // As with the filters, only the W address call's HRESULT is returned.
    m_pD3DDevice->SetSamplerState(uiSampler, D3DSAMP_ADDRESSU, dwU);
    m_pD3DDevice->SetSamplerState(uiSampler, D3DSAMP_ADDRESSV, dwV);
    return m_pD3DDevice->SetSamplerState(uiSampler, D3DSAMP_ADDRESSW, dwW);
}

HRESULT IGPUDevice::SetSamplerState_BorderColor(uint32_t uiSampler, const VECTORT4<float>* pColor)
{
    // A null color writes 0 as the border color.
    return m_pD3DDevice->SetSamplerState(uiSampler, D3DSAMP_BORDERCOLOR, pColor ? pColor->ToD3DCOLOR() : 0);
}

HRESULT IGPUDevice::SetDepthBias(float fSlopeScale, float fBias)
{
    m_pD3DDevice->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, FloatBits(fSlopeScale));
    return m_pD3DDevice->SetRenderState(D3DRS_DEPTHBIAS, FloatBits(fBias));
}

DWORD IGPUDevice::GetSupportedBorderAddressMode(DWORD dwFallback)
{
    // Returns border addressing when the device reports support for it, otherwise the caller's
    // fallback.
    return IsSupported_TextureAddress_Border() ? static_cast<DWORD>(D3DTADDRESS_BORDER) : dwFallback;
}

DWORD IGPUDevice::GetSupportedMirrorAddressMode(DWORD dwFallback)
{
    // Mirror is preferred over mirror-once; the fallback is used only when neither is supported.
    if (IsSupported_TextureAddress_Mirror()) return D3DTADDRESS_MIRROR;
    if (IsSupported_TextureAddress_MirrorOnce()) return D3DTADDRESS_MIRRORONCE;
    return dwFallback;
}

// ---- inert direct requests -----------------------------------------------------------------------------

HRESULT IGPUDevice::SetColorWriteEnable(DWORD)
{
    // Each direct request in this group ignores its arguments, touches no device state and returns
    // S_FALSE.
    return S_FALSE;
}

HRESULT IGPUDevice::SetAlphaBlendEnable(DWORD)
{
    return S_FALSE;
}

HRESULT IGPUDevice::SetBlendFunc(DWORD, DWORD)
{
    return S_FALSE;
}

HRESULT IGPUDevice::SetBlendFactor(float, float, float, float)
{
    return S_FALSE;
}

HRESULT IGPUDevice::SetDitherEnable(DWORD)
{
    return S_FALSE;
}

HRESULT IGPUDevice::SetScissorTestEnable(DWORD)
{
    return S_FALSE;
}

HRESULT IGPUDevice::SetSRGBWriteEnable(DWORD)
{
    return S_FALSE;
}

HRESULT IGPUDevice::SetSamplerFilter(uint32_t, DWORD, DWORD, DWORD)
{
    return S_FALSE;
}

HRESULT IGPUDevice::SetSamplerAddress(uint32_t, DWORD, DWORD, DWORD)
{
    return S_FALSE;
}

// ---- render state mode ---------------------------------------------------------------------------------

HRESULT IGPUDevice::ResetRenderStateModeCache()
{
    // With the cache unknown, the next ApplyRenderStateMode writes every field, whatever bUseCache
    // says.
    m_eRenderStateModeCache = EGPURSF_UNKNOWN;
    return S_OK;
}

HRESULT IGPUDevice::ResetSamplerStateModeCache(int iSamplerIndex)
{
    // An index at or past GPU_MAX_SAMPLESLOTS is rejected. A negative index clears every slot.
    if (iSamplerIndex >= GPU_MAX_SAMPLESLOTS) {
        PFX_ASSERT(iSamplerIndex < GPU_MAX_SAMPLESLOTS);
        return E_INVALIDARG;
    }
    if (iSamplerIndex < 0) {
        for (EGPU_SAMPLERSTATEMODE& e : m_aeSamplerStateModeCache) e = EGPUSSF_UNKNOWN;
    } else {
        m_aeSamplerStateModeCache[iSamplerIndex] = EGPUSSF_UNKNOWN;
    }
    return S_OK;
}

HRESULT IGPUDevice::ApplyRenderStateMode(EGPU_RENDERSTATEMODE eStateMode, bool bUseCache)
{
    // Passing -1 re-applies the mode last requested through the setters.
    if (eStateMode == -1) eStateMode = m_eRenderStateMode;
    if (eStateMode < 0 || eStateMode > EGPURSF_MAX) {
        PFX_ASSERT(eStateMode >= 0 && eStateMode <= EGPURSF_MAX);
        return E_INVALIDARG;
    }
    // The requested mode is recorded even when the device write is skipped, so GetRenderStateMode
    // and the field getters always see the latest request.
    const bool bSkip = bUseCache && eStateMode == m_eRenderStateModeCache;
    m_eRenderStateMode = eStateMode;
    if (bSkip) return S_FALSE;

    // With a known cache, only fields whose bits differ are written. For example, going from cache
    // 0x01 to mode 0x21 touches only the scissor test state.
    const bool bUnknown = m_eRenderStateModeCache == EGPURSF_UNKNOWN;
    const int eCache = m_eRenderStateModeCache;
    // Each device call overwrites hr, so the result is that of the last call made, or S_OK when no
    // field changed.
    HRESULT hr = S_OK;

    const int eBlendMode = BlendOf(eStateMode);
    PFX_ASSERT(eBlendMode >= 0 && eBlendMode < EGPURSF_BLEND_NUM);
    if (bUnknown || eBlendMode != BlendOf(eCache)) {
        switch (eBlendMode) {
        case EGPURSF_BLEND_NONE:
            hr = SetRenderState_AlphaBlendEnable(FALSE);
            break;
        case EGPURSF_BLEND_ALPHA:
            hr = SetRenderState_AlphaBlendEnable(TRUE);
            hr = SetRenderState_BlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
            break;
        case EGPURSF_BLEND_ADD:
            hr = SetRenderState_AlphaBlendEnable(TRUE);
            hr = SetRenderState_BlendFunc(D3DBLEND_ONE, D3DBLEND_ONE);
            break;
        case EGPURSF_BLEND_SCREEN:
            hr = SetRenderState_AlphaBlendEnable(TRUE);
            hr = SetRenderState_BlendFunc(D3DBLEND_ONE, D3DBLEND_INVSRCCOLOR);
            break;
        case EGPURSF_BLEND_BLENDFACTOR:
            hr = SetRenderState_AlphaBlendEnable(TRUE);
            hr = SetRenderState_BlendFunc(D3DBLEND_ONE, D3DBLEND_BLENDFACTOR);
            // The factor comes from m_vBlendFactor. SetStateModeParameters updates it and resets
            // the cache, so the new factor is written on the next apply.
            hr = SetRenderState_BlendFactor(m_vBlendFactor.x, m_vBlendFactor.y, m_vBlendFactor.z, m_vBlendFactor.w);
            break;
        default:
            PFX_ASSERT(false);
            hr = E_UNEXPECTED;
            break;
        }
    }
    const int eColorMask = ColorMaskOf(eStateMode);
    if (bUnknown || eColorMask != ColorMaskOf(eCache)) {
        // Color mask 1 (EGPURSF_COLORMASK_ALPHA) limits writes to alpha; any other value enables
        // all four channels.
        hr = SetRenderState_ColorWriteEnable(eColorMask == EGPURSF_COLORMASK_ALPHA
                                                 ? D3DCOLORWRITEENABLE_ALPHA
                                                 : (D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN |
                                                    D3DCOLORWRITEENABLE_BLUE | D3DCOLORWRITEENABLE_ALPHA));
    }
    const int eSRGBWrite = SRGBWriteOf(eStateMode);
    if (bUnknown || eSRGBWrite != SRGBWriteOf(eCache)) hr = SetRenderState_SRGBWriteEnable(eSRGBWrite ? TRUE : FALSE);
    const int eScissorTest = ScissorTestOf(eStateMode);
    if (bUnknown || eScissorTest != ScissorTestOf(eCache))
        hr = SetRenderState_ScissorTestEnable(eScissorTest ? TRUE : FALSE);

    // The cache records this mode even when one of the writes above failed.
    m_eRenderStateModeCache = eStateMode;
    return hr;
}

HRESULT IGPUDevice::SetRenderStateMode(EGPU_RENDERSTATEMODE eStateMode)
{
    // Only records the request; the device is not touched until ApplyRenderStateMode.
    if (eStateMode < 0 || eStateMode > EGPURSF_MAX) {
        PFX_ASSERT(eStateMode >= 0 && eStateMode <= EGPURSF_MAX);
        return E_INVALIDARG;
    }
    m_eRenderStateMode = eStateMode;
    return S_OK;
}

EGPU_RENDERSTATEMODE IGPUDevice::GetRenderStateMode()
{
    return m_eRenderStateMode;
}

HRESULT IGPUDevice::SetBlendMode(int eBlendMode)
{
    if (eBlendMode < 0 || eBlendMode >= EGPURSF_BLEND_NUM) {
        PFX_ASSERT(eBlendMode >= 0 && eBlendMode < EGPURSF_BLEND_NUM);
        return E_INVALIDARG;
    }
    // Replaces bits 0-2 and keeps the rest. For example, current mode 0x28 with blend 1 becomes
    // 0x29.
    return SetRenderStateMode(static_cast<EGPU_RENDERSTATEMODE>((m_eRenderStateMode & ~7) | eBlendMode));
}

HRESULT IGPUDevice::SetColorMaskMode(int eColorMaskMode)
{
    if (eColorMaskMode < 0 || eColorMaskMode >= EGPURSF_COLORMASK_NUM) {
        PFX_ASSERT(eColorMaskMode >= 0 && eColorMaskMode < EGPURSF_COLORMASK_NUM);
        return E_INVALIDARG;
    }
    // Replaces bit 3 only, leaving blend, sRGB write and scissor test as they were.
    return SetRenderStateMode(
        static_cast<EGPU_RENDERSTATEMODE>((m_eRenderStateMode & ~(1 << 3)) | (eColorMaskMode << 3)));
}

HRESULT IGPUDevice::SetSRGBWriteMode(int eSrgbWriteMode)
{
    if (eSrgbWriteMode < 0 || eSrgbWriteMode >= EGPURSF_SRGBWRITE_NUM) {
        PFX_ASSERT(eSrgbWriteMode >= 0 && eSrgbWriteMode < EGPURSF_SRGBWRITE_NUM);
        return E_INVALIDARG;
    }
    // Replaces bit 4 only.
    return SetRenderStateMode(
        static_cast<EGPU_RENDERSTATEMODE>((m_eRenderStateMode & ~(1 << 4)) | (eSrgbWriteMode << 4)));
}

HRESULT IGPUDevice::SetScissorTestMode(int eScissorTestMode)
{
    if (eScissorTestMode < 0 || eScissorTestMode >= EGPURSF_SCISSORTEST_NUM) {
        PFX_ASSERT(eScissorTestMode >= 0 && eScissorTestMode < EGPURSF_SCISSORTEST_NUM);
        return E_INVALIDARG;
    }
    // Replaces bit 5 only.
    return SetRenderStateMode(
        static_cast<EGPU_RENDERSTATEMODE>((m_eRenderStateMode & ~(1 << 5)) | (eScissorTestMode << 5)));
}

int IGPUDevice::GetBlendMode()
{
    return BlendOf(m_eRenderStateMode);
}

int IGPUDevice::GetColorMaskMode()
{
    return ColorMaskOf(m_eRenderStateMode);
}

int IGPUDevice::GetSRGBWriteMode()
{
    return SRGBWriteOf(m_eRenderStateMode);
}

int IGPUDevice::GetScissorTestMode()
{
    return ScissorTestOf(m_eRenderStateMode);
}

HRESULT IGPUDevice::SetStateModeParameters(const VECTORT4<float>* pBlendFactor)
{
    // A null pointer keeps the previous factor, but the cache is reset either way.
    if (pBlendFactor) m_vBlendFactor = *pBlendFactor;
    ResetRenderStateModeCache();
    return S_OK;
}

// ---- sampler state mode --------------------------------------------------------------------------------

HRESULT IGPUDevice::ApplySamplerStateMode(uint32_t uiSamplerIndex, EGPU_SAMPLERSTATEMODE eStateMode, bool bUseCache)
{
    if (eStateMode < 0 || eStateMode > EGPUSSF_MAX) {
        PFX_ASSERT(eStateMode >= 0 && eStateMode <= EGPUSSF_MAX);
        return E_INVALIDARG;
    }
    if (uiSamplerIndex >= static_cast<uint32_t>(GPU_MAX_SAMPLESLOTS)) {
        PFX_ASSERT(uiSamplerIndex < (UINT)GPU_MAX_SAMPLESLOTS);
        return E_INVALIDARG;
    }
    const EGPU_SAMPLERSTATEMODE eCache = m_aeSamplerStateModeCache[uiSamplerIndex];
    // Unlike the render mode, a skipped sampler apply leaves no other state changed.
    if (bUseCache && eStateMode == eCache) return S_FALSE;
    const bool bUnknown = eCache == EGPUSSF_UNKNOWN;
    // The sampler mode packs the filter into bits 0-1 and the address mode into bits 2-3. For
    // example, mode 6 gives filter 2 and address mode 1.
    const int eFilterMode = eStateMode & 3;
    const int eAddressMode = (eStateMode >> 2) & 3;
    PFX_ASSERT(eFilterMode >= 0 && eFilterMode < EGPUSSF_FILTER_NUM);
    PFX_ASSERT(eAddressMode >= 0 && eAddressMode < EGPUSSF_ADDRESS_NUM);

    HRESULT hr;
    if (bUnknown || eFilterMode != (eCache & 3)) {
        // Each row holds the min, mag and mip filters for one filter mode index.
        static const DWORD s_filters[EGPUSSF_FILTER_NUM][3] = {
            {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE},
            {D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE},
            {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_POINT},
            {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR},
        };
        const DWORD* f = s_filters[eFilterMode];
        hr = SetSamplerState_Filter(uiSamplerIndex, f[0], f[1], f[2]);
        // Returning before the cache update leaves the slot's cached mode unchanged, so the same
        // mode will not be skipped on the next call.
        if (_FAILED(hr)) {
            PFX_ERROR("IGPUDevice::ApplySamplerStateMode(): SetSamplerState_Filter() failed (E:0x%x).\n",
                      static_cast<unsigned>(hr));
            return hr;
        }
    }
    if (bUnknown || eAddressMode != ((eCache >> 2) & 3)) {
        // Both U/V and W start at clamp. Only the default case changes W (to wrap); border and
        // mirror change only U and V.
        DWORD uv = D3DTADDRESS_CLAMP;
        DWORD w = D3DTADDRESS_CLAMP;
        switch (eAddressMode) {
        case EGPUSSF_ADDRESS_BORDER:
            // Clears the border color to 0; this call's result is not checked.
            SetSamplerState_BorderColor(uiSamplerIndex, nullptr);
            uv = GetSupportedBorderAddressMode(D3DTADDRESS_CLAMP);
            break;
        case EGPUSSF_ADDRESS_CLAMP:
            break;
        case EGPUSSF_ADDRESS_MIRROR:
            uv = GetSupportedMirrorAddressMode(D3DTADDRESS_CLAMP);
            break;
        default:
            uv = w = D3DTADDRESS_WRAP;
            break;
        }
        hr = SetSamplerState_Address(uiSamplerIndex, uv, uv, w);
        if (_FAILED(hr)) {
            PFX_ERROR("IGPUDevice::ApplySamplerStateMode(): SetSamplerState_Address() failed (E:0x%x).\n",
                      static_cast<unsigned>(hr));
            return hr;
        }
    }
    // The slot's cache is updated only after both groups succeed.
    m_aeSamplerStateModeCache[uiSamplerIndex] = eStateMode;
    return S_OK;
}

// ---- viewport, scissor, clears, drawing ----------------------------------------------------------------

HRESULT IGPUDevice::SetViewport(const GPUVIEWPORT* pViewport)
{
    if (!pViewport) return E_INVALIDARG;
    // Relies on GPUVIEWPORT having the same memory layout as D3DVIEWPORT9.
    return m_pD3DDevice->SetViewport(reinterpret_cast<const D3DVIEWPORT9*>(pViewport));
}

HRESULT IGPUDevice::GetViewport(GPUVIEWPORT* pViewport)
{
    if (!pViewport) return E_INVALIDARG;
    return m_pD3DDevice->GetViewport(reinterpret_cast<D3DVIEWPORT9*>(pViewport));
}

HRESULT IGPUDevice::SetScissorRect(const RECT* pRect)
{
    // A null rect sets the scissor to the current viewport and returns S_OK whatever those calls
    // return.
    if (pRect) return m_pD3DDevice->SetScissorRect(pRect);
    GPUVIEWPORT viewport;
    GetViewport(&viewport);
    SetScissorRectFromViewport(&viewport);
    return S_OK;
}

HRESULT IGPUDevice::SetScissorRectFromViewport(const GPUVIEWPORT* pViewport)
{
    GPUVIEWPORT current;
    if (!pViewport) {
        GetViewport(&current);
        pViewport = &current;
    }
    RECT rect;
    // The rect spans the viewport. For example, X=10, Y=20, Width=100, Height=50 gives left 10,
    // top 20, right 110 and bottom 70.
    rect.left = static_cast<LONG>(pViewport->X);
    rect.top = static_cast<LONG>(pViewport->Y);
    rect.right = static_cast<LONG>(pViewport->X + pViewport->Width);
    rect.bottom = static_cast<LONG>(pViewport->Y + pViewport->Height);
    const HRESULT hr = m_pD3DDevice->SetScissorRect(&rect);
    // When the viewport was fetched here, S_OK is returned. A caller-supplied viewport gets the
    // device's result.
    return pViewport == &current ? S_OK : hr;
}

HRESULT IGPUDevice::Clear(DWORD dwFlags, D3DCOLOR color, float z, DWORD dwStencil)
{
    // A rect count of 0 with no rect list clears the whole target.
    return m_pD3DDevice->Clear(0, nullptr, dwFlags, color, z, dwStencil);
}

HRESULT IGPUDevice::ClearWithColor(DWORD dwFlags, const VECTORT4<float>* pColor, float z, DWORD dwStencil)
{
    // A null color clears to 0.
    return m_pD3DDevice->Clear(0, nullptr, dwFlags, pColor ? pColor->ToD3DCOLOR() : 0, z, dwStencil);
}

HRESULT IGPUDevice::SetOptionFlag(bool bOption, DWORD dwOption)
{
    // Stores both values; nothing in this file reads them.
    m_bOptionFlag = bOption;
    m_dwOptionFlag = dwOption;
    return S_OK;
}

HRESULT IGPUDevice::SetOffset2D(float x, float y)
{
    m_vOffset2D = VECTORT2<float>(x, y);
    return S_OK;
}

HRESULT IGPUDevice::OnBeginScene()
{
    return S_OK;
}

HRESULT IGPUDevice::SetVertexDeclaration(IDirect3DVertexDeclaration9* pDeclaration)
{
    return m_pD3DDevice->SetVertexDeclaration(pDeclaration);
}

HRESULT IGPUDevice::SetFVF(DWORD dwFVF)
{
    return m_pD3DDevice->SetFVF(dwFVF);
}

HRESULT IGPUDevice::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE ePrimitiveType, UINT uiMinVertexIndex, UINT uiNumVertices,
                                           UINT uiPrimitiveCount, const void* pIndexData, D3DFORMAT eIndexDataFormat,
                                           const void* pVertexStreamZeroData, UINT uiVertexStreamZeroStride)
{
    return m_pD3DDevice->DrawIndexedPrimitiveUP(ePrimitiveType, uiMinVertexIndex, uiNumVertices, uiPrimitiveCount,
                                                pIndexData, eIndexDataFormat, pVertexStreamZeroData,
                                                uiVertexStreamZeroStride);
}

} // namespace PPFX
