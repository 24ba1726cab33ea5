// CRenderTexture: the object, its creation record, its device resources, the viewport and the accessors.
// The render-target stack, resolves, clears and tiling are in gpurendertexture_target.cpp.
#include "gpu/gpurendertexture.h"

#include "gpu/GPUDevice.h"
#include "gpu/GPUFormat.h"
#include "gpu/GPUMathScalar.h"
#include "gpu/GPUSurface.h"
#include "gpu/GPUTexture.h"
#include "gpu/GPUUtil.h"

#include <cmath>

namespace PPFX {

// Depth-stencil format for each multisample-buffer mode. It drives render-target tiling and the
// create flags in CreateRenderSurface, and stays GPUFMT_UNKNOWN until SetDepthStencilFormats.
EGPU_FORMAT CRenderTexture::ms_aeDepthStencilFormat[EMSBM_NUM_MULTISAMPLEBUFFERMODES] = {GPUFMT_UNKNOWN,
                                                                                         GPUFMT_UNKNOWN};
// When true, CreateDeviceResources clears every texture it has just created.
bool CRenderTexture::ms_bClearOnCreate = true;
// Number of objects attached to a device. The current render texture is reset when the first one
// attaches and when the last one detaches.
int32_t CRenderTexture::ms_nDeviceUsers = 0;

// ---- render tiles ----------------------------------------------------------------------------------------

RENDERTILE::RENDERTILE(const RENDERTILE& other) : RENDERTILE()
{
    // The copy allocates first. If that fails, the copy stays empty with zero tiles and zero
    // maximum size.
    if (Allocate(other.m_uiNumTiles)) {
        for (uint32_t i = 0; i < m_uiNumTiles; ++i) m_pTileRects[i] = other.m_pTileRects[i];
        UpdateMaxTileSize();
    }
}

RENDERTILE::~RENDERTILE()
{
    PFX_DELETE_ARRAY(m_pTileRects);
}

// Old rectangles are always discarded first. Zero tiles succeeds with a null array. The count is
// set only after the array exists, so a failed allocation leaves count 0, and new rectangles start
// all zero.
bool RENDERTILE::Allocate(uint32_t uiNumTiles)
{
    PFX_DELETE_ARRAY(m_pTileRects);
    m_pTileRects = nullptr;
    m_uiNumTiles = 0;
    if (uiNumTiles == 0) return true;
    m_pTileRects = PFX_NEW_ARRAY(PFX_TILERECT, uiNumTiles);
    if (!m_pTileRects) return false;
    for (uint32_t i = 0; i < uiNumTiles; ++i) m_pTileRects[i] = PFX_TILERECT{0, 0, 0, 0};
    m_uiNumTiles = uiNumTiles;
    return true;
}

// Recomputes the largest tile width and height over all rectangles; with no tiles both are 0.
void RENDERTILE::UpdateMaxTileSize()
{
    m_uiMaxTileWidth = 0;
    m_uiMaxTileHeight = 0;
    for (uint32_t i = 0; i < m_uiNumTiles; ++i) {
        const PFX_TILERECT& r = m_pTileRects[i];
        m_uiMaxTileWidth = Max(m_uiMaxTileWidth, static_cast<uint32_t>(r.right - r.left));
        m_uiMaxTileHeight = Max(m_uiMaxTileHeight, static_cast<uint32_t>(r.bottom - r.top));
    }
}

// ---- object ----------------------------------------------------------------------------------------------

CRenderTexture* CRenderTexture::Create(const char* pszFile, int iLine, const char* pszInstanceName)
{
    // Memory comes from the current allocator and is constructed in place; a failed allocation
    // yields null.
    void* pMemory = gpCurrentMemoryAllocator->Alloc(sizeof(CRenderTexture), pszFile, iLine, pszInstanceName);
    return pMemory ? ::new (pMemory) CRenderTexture(pszInstanceName) : nullptr;
}

// With no device yet, ResetMembers leaves texel size and offset at zero, and it also clears the
// creation record and viewport.
CRenderTexture::CRenderTexture(const char* pszInstanceName) : CGPUResourceManage(nullptr)
{
    SetInstanceName("CRenderTexture", pszInstanceName);
    m_pLevelViewport = nullptr;
    m_pGPUTexture = nullptr;
    m_pGPUSurface = nullptr;
    m_ppGPUSurfaceLevel = nullptr;
    for (int m = 0; m < EMSBM_NUM_MULTISAMPLEBUFFERMODES; ++m) {
        m_apGPURenderSurface[m] = nullptr;
        m_appGPURenderSurfaceLevel[m] = nullptr;
        m_appRenderTile[m] = nullptr;
    }
    m_vTexelSize = VECTORT2<float>(0.0f, 0.0f);
    m_vTexCoordOffset = VECTORT2<float>(0.0f, 0.0f);
    ResetMembers(true);
}

CRenderTexture::~CRenderTexture()
{
    UninitializeAll();
}

// bRecord true also clears the creation record, create flags, viewport and partner list. False, as
// used by UninitializeDevice, keeps them so the object stays described after its resources go.
// Pointers are nulled here without Release, so owners must release first.
void CRenderTexture::ResetMembers(bool bRecord)
{
    if (bRecord) {
        m_initParam = RENDERTEXTURE_INITPARAM();
        m_uiGPUCreateFlags = 0;
        m_uiViewportWidth = 0;
        m_uiViewportHeight = 0;
        m_uiViewportX = 0;
        m_uiViewportY = 0;
        m_fViewportMinZ = 0.0f;
        m_fViewportMaxZ = 1.0f;
        m_apSharedRenderTexture.Clear();
    }
    m_uiSizeFlags = 0;
    m_eGPUFormat = GPUFMT_UNKNOWN;
    m_pLevelViewport = nullptr;
    m_uiGPUNumLevels = 0;
    m_eMultisampleBufferMode = EMSBM_AUTOMULTISAMPLEBUFFER;
    m_pGPUTexture = nullptr;
    m_pGPUSurface = nullptr;
    m_ppGPUSurfaceLevel = nullptr;
    for (int m = 0; m < EMSBM_NUM_MULTISAMPLEBUFFERMODES; ++m) {
        m_apGPURenderSurface[m] = nullptr;
        m_appGPURenderSurfaceLevel[m] = nullptr;
        m_appRenderTile[m] = nullptr;
    }
    UpdateTexCoordTransform();
}

// Each input bit found in the table adds its paired output bits. Input bits not in the table are
// dropped, and 0 maps to 0.
uint32_t CRenderTexture::ConvertInitFlags(uint32_t uiInitFlags)
{
    static const uint32_t s_aauiFlags[][2] = {
        {0x100, 0x10000000},  {0x1000, 0x1200000},   {0x100000, 0x1000},      {0x200000, 0x2000},
        {0x1000000, 0x10000}, {0x2000000, 0x240000}, {0x10000000, 0x1000000},
    };
    uint32_t uiFlags = 0;
    for (const auto& pair : s_aauiFlags)
        if (uiInitFlags & pair[0]) uiFlags |= pair[1];
    return uiFlags;
}

void CRenderTexture::SetDepthStencilFormats(EGPU_FORMAT eAutomatic, EGPU_FORMAT eSingleSample)
{
    ms_aeDepthStencilFormat[EMSBM_AUTOMULTISAMPLEBUFFER] = eAutomatic;
    ms_aeDepthStencilFormat[EMSBM_FORCESINGLESAMPLEBUFFER] = eSingleSample;
}

// An out-of-range mode asserts and yields GPUFMT_UNKNOWN.
EGPU_FORMAT CRenderTexture::GetDepthStencilFormat(int eMode)
{
    PFX_RUNTIME_ASSERT(eMode >= 0 && eMode < EMSBM_NUM_MULTISAMPLEBUFFERMODES);
    return eMode >= 0 && eMode < EMSBM_NUM_MULTISAMPLEBUFFERMODES ? ms_aeDepthStencilFormat[eMode] : GPUFMT_UNKNOWN;
}

EMULTISAMPLEBUFFERMODE CRenderTexture::ResolveMultisampleBufferMode(int eMode) const
{
    // A negative mode means the object's current mode; an out-of-range one asserts and falls back
    // to it too.
    if (eMode < 0) return m_eMultisampleBufferMode;
    PFX_RUNTIME_ASSERT(eMode < EMSBM_NUM_MULTISAMPLEBUFFERMODES);
    return eMode < EMSBM_NUM_MULTISAMPLEBUFFERMODES ? static_cast<EMULTISAMPLEBUFFERMODE>(eMode)
                                                    : m_eMultisampleBufferMode;
}

HRESULT CRenderTexture::SetMultisampleBufferMode(EMULTISAMPLEBUFFERMODE eMode)
{
    PFX_RUNTIME_ASSERT(eMode == EMSBM_AUTOMULTISAMPLEBUFFER || eMode == EMSBM_FORCESINGLESAMPLEBUFFER);
    // Unknown modes are ignored but still report S_OK. A change of mode while this texture is
    // current asserts, yet is still applied.
    if (eMode != EMSBM_AUTOMULTISAMPLEBUFFER && eMode != EMSBM_FORCESINGLESAMPLEBUFFER) return S_OK;
    if (eMode != m_eMultisampleBufferMode) PFX_RUNTIME_ASSERT(!IsCurrentRenderTexture());
    m_eMultisampleBufferMode = eMode;
    return S_OK;
}

HRESULT CRenderTexture::CheckDeviceResources()
{
    const HRESULT hr = CGPUResourceManage::CheckDeviceResources();
    if (_FAILED(hr)) return hr;
    // Succeeds only when the base check succeeds and a creation record has been accepted.
    return IsInitialized() ? S_OK : E_FAIL;
}

HRESULT CRenderTexture::ReleaseSystemObjects()
{
    ResetMembers(true);
    return CGPUResourceManage::ReleaseSystemObjects();
}

HRESULT CRenderTexture::Initialize(const RENDERTEXTURE_INITPARAM& initParam)
{
    // A texture of no pixels cannot be made: refused before anything changes.
    if (initParam.m_eFormat != GPUFMT_UNKNOWN && (initParam.m_uiWidth == 0 || initParam.m_uiHeight == 0))
        return E_INVALIDARG;
    // A record with GPUFMT_UNKNOWN is accepted even with zero size. The device is read before
    // UninitializeAll and passed to ReinitializeDevice.
    IGPUDevice* pGPUDevice = m_pGPUDevice;
    UninitializeAll();
    m_initParam = initParam;
    m_uiGPUCreateFlags = ConvertInitFlags(m_initParam.m_uiFlags);
    // With no render-surface format given, the resolve format of the texture format is used.
    if (m_initParam.m_eRenderSurfaceFormat == GPUFMT_UNKNOWN)
        m_initParam.m_eRenderSurfaceFormat = GPUFMT_GetResolveTextureFormat(m_initParam.m_eFormat);
    // Zero sizes select the full record size.
    SetViewport(0, 0, 0, 0);
    SetViewportDepthRange(0.0f, 1.0f);
    m_apSharedRenderTexture.Clear();
    return ReinitializeDevice(pGPUDevice);
}

HRESULT CRenderTexture::Initialize(uint32_t uiWidth, uint32_t uiHeight, EGPU_FORMAT eFormat, uint32_t uiFlags,
                                   uint32_t uiNumLevels, EGPU_MULTISAMPLE eMultisampleType,
                                   uint32_t uiMultisampleQuality, EGPU_FORMAT eRenderSurfaceFormat)
{
    return Initialize(RENDERTEXTURE_INITPARAM(uiFlags, uiWidth, uiHeight, eFormat, uiNumLevels, eMultisampleType,
                                              uiMultisampleQuality, eRenderSurfaceFormat));
}

HRESULT CRenderTexture::InitializeDevice(IGPUDevice* pGPUDevice)
{
    if (gPfxTraceLevel >= 2) {
        PFX_TRACE(2, "==== CRenderTexture::InitializeDevice() ====\n");
        PFX_TRACE(2, "Instance name: %s\n", GetName());
    }
    IGPUDevice* pPrevious = m_pGPUDevice;
    const HRESULT hr = CGPUResourceManage::InitializeDevice(pGPUDevice);
    if (_FAILED(hr)) return hr;
    // Only a call that actually changes the device counts as a new user. Resources are created
    // only when there is a device, a record and no resources yet.
    if (pGPUDevice && pPrevious != m_pGPUDevice) {
        if (ms_nDeviceUsers == 0) ResetCurrentRenderTexture(-1);
        ++ms_nDeviceUsers;
    }
    if (!m_pGPUDevice || !IsInitialized() || HasDeviceResources()) return S_OK;
    return CreateDeviceResources();
}

void CRenderTexture::ReleaseDeviceResources()
{
    // Release goes from the render surfaces to the texture. Every per-level loop uses
    // m_uiGPUNumLevels, so it must still hold the count the arrays were made with. ResetMembers
    // zeroes it only afterwards.
    for (int m = 0; m < EMSBM_NUM_MULTISAMPLEBUFFERMODES; ++m) {
        if (m_appGPURenderSurfaceLevel[m]) {
            for (uint32_t l = 0; l < m_uiGPUNumLevels; ++l)
                if (m_appGPURenderSurfaceLevel[m][l]) m_appGPURenderSurfaceLevel[m][l]->Release();
            PFX_DELETE_ARRAY(m_appGPURenderSurfaceLevel[m]);
            m_appGPURenderSurfaceLevel[m] = nullptr;
        }
    }
    for (int m = 0; m < EMSBM_NUM_MULTISAMPLEBUFFERMODES; ++m) {
        if (m_apGPURenderSurface[m]) m_apGPURenderSurface[m]->Release();
        m_apGPURenderSurface[m] = nullptr;
    }
    if (m_ppGPUSurfaceLevel) {
        for (uint32_t l = 0; l < m_uiGPUNumLevels; ++l)
            if (m_ppGPUSurfaceLevel[l]) m_ppGPUSurfaceLevel[l]->Release();
        PFX_DELETE_ARRAY(m_ppGPUSurfaceLevel);
        m_ppGPUSurfaceLevel = nullptr;
    }
    if (m_pGPUSurface) m_pGPUSurface->Release();
    m_pGPUSurface = nullptr;
    if (m_pGPUTexture) m_pGPUTexture->Release();
    m_pGPUTexture = nullptr;
    PFX_DELETE_ARRAY(m_pLevelViewport);
    m_pLevelViewport = nullptr;
    for (int m = 0; m < EMSBM_NUM_MULTISAMPLEBUFFERMODES; ++m) {
        if (m_appRenderTile[m]) {
            for (uint32_t l = 0; l < m_uiGPUNumLevels; ++l) PFX_DELETE(m_appRenderTile[m][l]);
            PFX_DELETE_ARRAY(m_appRenderTile[m]);
            m_appRenderTile[m] = nullptr;
        }
    }
}

HRESULT CRenderTexture::UninitializeDevice()
{
    IGPUDevice* pPrevious = m_pGPUDevice;
    // Before release, pending render textures are resolved and the current one reset. The back
    // buffer is rebound to target 0, other targets and depth-stencil are unbound, and the device
    // then binds none of this object's surfaces.
    if (m_pGPUDevice) {
        ResolveCurrentRenderTextures(ERRTIDF_ALL, 0);
        ResetCurrentRenderTexture(-1);
        IGPUSurface* pBackBuffer = nullptr;
        if (_SUCCEEDED(m_pGPUDevice->GetBackBuffer(&pBackBuffer)) && pBackBuffer) {
            m_pGPUDevice->SetRenderTarget(0, pBackBuffer, 0);
            pBackBuffer->Release();
        }
        for (uint32_t i = 1; i < NUM_RENDERTARGETS; ++i) m_pGPUDevice->SetRenderTarget(i, nullptr, 0);
        m_pGPUDevice->SetDepthStencilSurface(nullptr);
    }
    ReleaseDeviceResources();
    ResetMembers(false);
    const HRESULT hr = CGPUResourceManage::UninitializeDevice();
    // Decrements only when this call detached a device. The count is clamped at 0, and the last
    // user resets the current render texture.
    if (pPrevious && !m_pGPUDevice) {
        --ms_nDeviceUsers;
        if (ms_nDeviceUsers <= 0) {
            ms_nDeviceUsers = 0;
            ResetCurrentRenderTexture(-1);
        }
    }
    return hr;
}

HRESULT CRenderTexture::CreateDeviceResources()
{
    if (gPfxTraceLevel >= 2) {
        PFX_TRACE(2, "==== CRenderTexture::CreateDeviceResources() ====\n");
        PFX_TRACE(2, "Instance name: %s\n", GetName());
    }
    PFX_ASSERT(!m_pGPUTexture && !m_pGPUSurface && !m_apGPURenderSurface[EMSBM_AUTOMULTISAMPLEBUFFER]);
    if (!m_pGPUDevice) return E_FAIL;
    // In builds without asserts, resources that already exist are released rather than leaked.
    if (m_pGPUTexture || m_pGPUSurface || m_apGPURenderSurface[EMSBM_AUTOMULTISAMPLEBUFFER]) ReleaseDeviceResources();

    const EGPU_FORMAT eFormat = m_initParam.m_eFormat;
    const EGPU_FORMAT eRenderFormat = m_initParam.m_eRenderSurfaceFormat != GPUFMT_UNKNOWN
        ? m_initParam.m_eRenderSurfaceFormat
        : GPUFMT_GetResolveTextureFormat(eFormat);
    m_eGPUFormat = eRenderFormat;

    // Size: powers of two unless the device takes other sizes and the record does not insist.
    uint32_t w = m_initParam.m_uiWidth;
    uint32_t h = m_initParam.m_uiHeight;
    // Example: 1280x720 is not a power of two. If the device allows other sizes and RTF_POW2 is
    // clear, the size is kept and flag 0x2 (full) or 0x1 (conditional) is recorded. Otherwise it
    // grows to 2048x1024.
    if (w == 0 || h == 0) return E_INVALIDARG;
    const float fLogW = GPUMath_LogBase(2.0f, static_cast<float>(w));
    const float fLogH = GPUMath_LogBase(2.0f, static_cast<float>(h));
    if (!(fLogW == std::ceil(fLogW) && fLogH == std::ceil(fLogH))) {
        const bool bFull = m_pGPUDevice->IsSupported_Texture_NonPow2Unconditional();
        const bool bConditional = m_pGPUDevice->IsSupported_Texture_NonPow2Conditional();
        if (!(m_initParam.m_uiFlags & RTF_POW2) && (bFull || bConditional)) {
            m_uiSizeFlags |= bFull ? 0x2u : 0x1u;
        } else {
            w = 1u << static_cast<int>(std::ceil(fLogW));
            h = 1u << static_cast<int>(std::ceil(fLogH));
        }
    }

    // The GPU texture: a partner's, or a new one (one level when a full chain cannot be had).
    HRESULT hr;
    // The first partner that already has a texture supplies it, with an added reference, so
    // partners share one GPU texture.
    for (int i = 0; i < m_apSharedRenderTexture.size(); ++i) {
        IGPUTexture* pShared = m_apSharedRenderTexture[i]->GetGPUTexture();
        if (pShared) {
            m_pGPUTexture = pShared;
            m_pGPUTexture->AddRef();
            break;
        }
    }
    if (!m_pGPUTexture) {
        hr = m_pGPUDevice->CreateTexture(w, h, m_initParam.m_uiNumLevels, GPUUSAGE_RENDERTARGET, eFormat,
                                         GPUMULTISAMPLE_NONE, 0, &m_pGPUTexture, m_uiGPUCreateFlags);
        // If a full mip chain cannot be created, a single level is tried.
        if (_FAILED(hr))
            hr = m_pGPUDevice->CreateTexture(w, h, 1, GPUUSAGE_RENDERTARGET, eFormat, GPUMULTISAMPLE_NONE, 0,
                                             &m_pGPUTexture, m_uiGPUCreateFlags);
        if (_FAILED(hr)) return hr;
    }
    PFX_ASSERT(m_pGPUTexture);
    if (!m_pGPUTexture) return E_FAIL;

    // The first flag set in this order picks the sampler mode; with none set, the texture keeps
    // its own.
    if (m_initParam.m_uiFlags & RTF_SAMPLER_MIRRORLINEAR)
        m_pGPUTexture->SetSamplerStateMode(static_cast<EGPU_SAMPLERSTATEMODE>(8));
    else if (m_initParam.m_uiFlags & RTF_SAMPLER_LINEAR)
        m_pGPUTexture->SetSamplerStateMode(static_cast<EGPU_SAMPLERSTATEMODE>(0));
    else if (m_initParam.m_uiFlags & RTF_SAMPLER_BORDERLINEAR)
        m_pGPUTexture->SetSamplerStateMode(static_cast<EGPU_SAMPLERSTATEMODE>(4));

    hr = m_pGPUTexture->GetSurfaceLevel(0, &m_pGPUSurface);
    if (_FAILED(hr)) return hr;
    // The level count comes from the texture, so after the single-level fallback it is 1, not the
    // record's count.
    m_uiGPUNumLevels = m_pGPUTexture->GetNumMipLevels();
    m_ppGPUSurfaceLevel = PFX_NEW_ARRAY(IGPUSurface*, m_uiGPUNumLevels);
    m_pLevelViewport = PFX_NEW_ARRAY(GPUVIEWPORT, m_uiGPUNumLevels);
    for (int m = 0; m < EMSBM_NUM_MULTISAMPLEBUFFERMODES; ++m) {
        m_appGPURenderSurfaceLevel[m] = PFX_NEW_ARRAY(IGPUSurface*, m_uiGPUNumLevels);
        m_appRenderTile[m] = PFX_NEW_ARRAY(RENDERTILE*, m_uiGPUNumLevels);
    }
    if (!m_ppGPUSurfaceLevel || !m_pLevelViewport || !m_appGPURenderSurfaceLevel[0] || !m_appGPURenderSurfaceLevel[1] ||
        !m_appRenderTile[0] || !m_appRenderTile[1])
        return E_OUTOFMEMORY;
    for (uint32_t l = 0; l < m_uiGPUNumLevels; ++l) {
        m_ppGPUSurfaceLevel[l] = nullptr;
        for (int m = 0; m < EMSBM_NUM_MULTISAMPLEBUFFERMODES; ++m) {
            m_appGPURenderSurfaceLevel[m][l] = nullptr;
            m_appRenderTile[m][l] = nullptr;
        }
    }

    // A separate auto-mode surface is needed for multisampling, when RTF_SEPARATERENDERSURFACE is
    // set, or when the render format differs from the texture format. The single-sample mode needs
    // one only when the formats differ.
    const bool bSingleSampleRecord =
        m_initParam.m_eMultisampleType == GPUMULTISAMPLE_NONE && m_initParam.m_uiMultisampleQuality == 0;
    const bool bSeparateAuto = m_initParam.m_eMultisampleType != GPUMULTISAMPLE_NONE ||
        (m_initParam.m_uiFlags & RTF_SEPARATERENDERSURFACE) || eRenderFormat != eFormat;
    const bool bSeparateSingle = eRenderFormat != eFormat;

    for (uint32_t l = 0; l < m_uiGPUNumLevels; ++l) {
        if (l == 0) {
            m_ppGPUSurfaceLevel[0] = m_pGPUSurface;
            m_pGPUSurface->AddRef();
        } else {
            hr = m_pGPUTexture->GetSurfaceLevel(l, &m_ppGPUSurfaceLevel[l]);
            if (_FAILED(hr)) return hr;
        }
        const GPUPIXELDESC& desc = m_ppGPUSurfaceLevel[l]->RefPixelDesc();
        GPUUtil_SetViewport(&m_pLevelViewport[l], desc.m_uiWidth, desc.m_uiHeight, 0, 0, 0.0f, 1.0f);
        // Level 0 uses the size after power-of-two rounding; other levels take the size the
        // texture reports.
        const uint32_t lw = l == 0 ? w : desc.m_uiWidth;
        const uint32_t lh = l == 0 ? h : desc.m_uiHeight;

        IGPUSurface* pAuto = nullptr;
        if (!bSeparateAuto) {
            hr = m_pGPUTexture->GetSurfaceLevel(l, &pAuto);
        } else {
            hr = CreateRenderSurface(EMSBM_AUTOMULTISAMPLEBUFFER, l, lw, lh, eRenderFormat,
                                     m_initParam.m_eMultisampleType, m_initParam.m_uiMultisampleQuality, &pAuto);
        }
        if (_FAILED(hr)) return hr;
        m_appGPURenderSurfaceLevel[EMSBM_AUTOMULTISAMPLEBUFFER][l] = pAuto;
        // Level 0 is stored twice, so it holds a second reference; ReleaseDeviceResources releases
        // both.
        if (l == 0) {
            m_apGPURenderSurface[EMSBM_AUTOMULTISAMPLEBUFFER] = pAuto;
            pAuto->AddRef();
        }

        IGPUSurface* pSingle = nullptr;
        if (!bSeparateSingle) {
            hr = m_pGPUTexture->GetSurfaceLevel(l, &pSingle);
        } else if (bSingleSampleRecord) {
            pSingle = pAuto;
            pSingle->AddRef();
            const RENDERTILE* pTile = m_appRenderTile[EMSBM_AUTOMULTISAMPLEBUFFER][l];
            if (pTile)
                m_appRenderTile[EMSBM_FORCESINGLESAMPLEBUFFER][l] =
                    PFX_NEW("CRenderTexture::m_appRenderTile") RENDERTILE(*pTile);
            hr = S_OK;
        } else {
            hr = CreateRenderSurface(EMSBM_FORCESINGLESAMPLEBUFFER, l, lw, lh, eRenderFormat, GPUMULTISAMPLE_NONE, 0,
                                     &pSingle);
        }
        if (_FAILED(hr)) return hr;
        m_appGPURenderSurfaceLevel[EMSBM_FORCESINGLESAMPLEBUFFER][l] = pSingle;
        if (l == 0) {
            m_apGPURenderSurface[EMSBM_FORCESINGLESAMPLEBUFFER] = pSingle;
            pSingle->AddRef();
        }
    }

    // Now that level viewports exist, resetting the viewport also computes the texel size and
    // offset.
    SetViewport(0, 0, 0, 0);
    SetViewportDepthRange(0.0f, 1.0f);
    if (ms_bClearOnCreate) Clear(nullptr);
    return S_OK;
}

HRESULT CRenderTexture::CreateRenderSurface(int eMode, uint32_t uiLevel, uint32_t uiWidth, uint32_t uiHeight,
                                            EGPU_FORMAT eFormat, EGPU_MULTISAMPLE eMultisampleType,
                                            uint32_t uiMultisampleQuality, IGPUSurface** ppSurface)
{
    PFX_ASSERT(uiLevel < m_uiGPUNumLevels);
    PFX_ASSERT(eMode >= 0 && eMode < EMSBM_NUM_MULTISAMPLEBUFFERMODES);
    if (uiLevel >= m_uiGPUNumLevels || eMode < 0 || eMode >= EMSBM_NUM_MULTISAMPLEBUFFERMODES) return E_INVALIDARG;
    PFX_ASSERT(m_appRenderTile[eMode]);

    uint32_t uiTileWidth = uiWidth, uiTileHeight = uiHeight;
    // Returns the tile count and shrinks the tile size when the target must be split.
    const uint32_t nTiles =
        GPUUTIL_GetRenderTargetTiling(&uiTileWidth, &uiTileHeight, uiWidth, uiHeight, 1, &eFormat,
                                      ms_aeDepthStencilFormat[eMode], static_cast<uint32_t>(eMultisampleType), 0);
    if (nTiles > 1 && m_appRenderTile[eMode]) {
        RENDERTILE* pTile = PFX_NEW("CRenderTexture::m_appRenderTile") RENDERTILE();
        if (!pTile || !pTile->Allocate(nTiles)) {
            PFX_DELETE(pTile);
            return E_OUTOFMEMORY;
        }
        // Tiles are full-width horizontal strips, and the last one is cut at the height. Example:
        // height 1000 with tile height 384 gives rows 0–384, 384–768 and 768–1000. The surface is
        // then made only as large as the largest tile.
        for (uint32_t i = 0; i < nTiles; ++i)
            pTile->m_pTileRects[i] =
                PFX_TILERECT{0, static_cast<int32_t>(i * uiTileHeight), static_cast<int32_t>(uiTileWidth),
                             static_cast<int32_t>(Min(i * uiTileHeight + uiTileHeight, uiHeight))};
        pTile->UpdateMaxTileSize();
        m_appRenderTile[eMode][uiLevel] = pTile;
        uiWidth = pTile->m_uiMaxTileWidth;
        uiHeight = pTile->m_uiMaxTileHeight;
    }
    uint32_t uiCreateFlags = m_uiGPUCreateFlags;
    // With no depth-stencil format for this mode, that creation bit is cleared.
    if (ms_aeDepthStencilFormat[eMode] == GPUFMT_UNKNOWN) uiCreateFlags &= ~0x10000000u;
    PFX_ASSERT(m_initParam.m_eFormat == GPUFMT_GetResolveTextureFormat(m_initParam.m_eFormat));
    return m_pGPUDevice->CreateRenderTarget(uiWidth, uiHeight, eFormat, eMultisampleType, uiMultisampleQuality,
                                            ppSurface, uiCreateFlags, nullptr, m_initParam.m_eFormat);
}

// ---- viewport --------------------------------------------------------------------------------------------

HRESULT CRenderTexture::SetViewport(int iWidth, int iHeight, int iX, int iY)
{
    const int iRecordWidth = static_cast<int>(m_initParam.m_uiWidth);
    const int iRecordHeight = static_cast<int>(m_initParam.m_uiHeight);
    // 0 selects the record size and a negative value keeps the current value; for x and y,
    // negative keeps. Example: a record 1024 wide refuses width 600 at x 512, since 1112 > 1024.
    // Changes are also refused while this texture is a current target.
    const int w = iWidth == 0 ? iRecordWidth : (iWidth < 0 ? m_uiViewportWidth : iWidth);
    const int h = iHeight == 0 ? iRecordHeight : (iHeight < 0 ? m_uiViewportHeight : iHeight);
    const int x = iX < 0 ? m_uiViewportX : iX;
    const int y = iY < 0 ? m_uiViewportY : iY;
    if (static_cast<int64_t>(x) + w > iRecordWidth || static_cast<int64_t>(y) + h > iRecordHeight) return E_NOTIMPL;
    for (uint32_t i = 0; i < NUM_RENDERTARGETS; ++i) {
        if (GetCurrentRenderTexturePtr(i) == this) {
            PFX_ASSERT(GetCurrentRenderTexturePtr(i) != this);
            return E_UNEXPECTED;
        }
    }
    m_uiViewportWidth = w;
    m_uiViewportHeight = h;
    m_uiViewportX = x;
    m_uiViewportY = y;
    UpdateTexCoordTransform();
    return S_OK;
}

void CRenderTexture::UpdateTexCoordTransform()
{
    if (!m_pGPUDevice || !HasDeviceResources() || !m_pLevelViewport) {
        m_vTexelSize = VECTORT2<float>(0.0f, 0.0f);
        m_vTexCoordOffset = VECTORT2<float>(0.0f, 0.0f);
        return;
    }
    // The texel size uses the created size, which may be power-of-two rounded. Example: GPU width
    // 2048 and viewport X 256 give texel 1/2048 and offset 0.125.
    m_vTexelSize = VECTORT2<float>(1.0f / static_cast<float>(GetGPUWidth()), 1.0f / static_cast<float>(GetGPUHeight()));
    m_vTexCoordOffset = VECTORT2<float>(m_vTexelSize.x * static_cast<float>(m_uiViewportX),
                                        m_vTexelSize.y * static_cast<float>(m_uiViewportY));
}

HRESULT CRenderTexture::SetViewportScale(float fScaleWidth, float fScaleHeight, float fScaleX, float fScaleY)
{
    const float w = static_cast<float>(m_initParam.m_uiWidth);
    const float h = static_cast<float>(m_initParam.m_uiHeight);
    // Scales are fractions of the record size, truncated toward zero.
    return SetViewport(static_cast<int>(w * fScaleWidth), static_cast<int>(h * fScaleHeight),
                       static_cast<int>(w * fScaleX), static_cast<int>(h * fScaleY));
}

HRESULT CRenderTexture::SetViewportDepthRange(float fMinZ, float fMaxZ)
{
    m_fViewportMinZ = fMinZ;
    m_fViewportMaxZ = fMaxZ;
    return S_OK;
}

// ---- accessors -------------------------------------------------------------------------------------------

// A viewport value of level 0 shifted to a level (checked against the record's level count).
uint32_t CRenderTexture::LevelValue(int32_t iValue, uint32_t uiLevel) const
{
    PFX_RUNTIME_ASSERT(uiLevel < m_initParam.m_uiNumLevels);
    // Halves per level by shifting. Example: 1280 at level 2 gives 320, and levels of 32 or more
    // give 0.
    return uiLevel < 32 ? static_cast<uint32_t>(iValue) >> uiLevel : 0;
}

uint32_t CRenderTexture::GetLevelWidth(uint32_t uiLevel) const
{
    return LevelValue(m_uiViewportWidth, uiLevel);
}

uint32_t CRenderTexture::GetLevelHeight(uint32_t uiLevel) const
{
    return LevelValue(m_uiViewportHeight, uiLevel);
}

uint32_t CRenderTexture::GetViewportX(uint32_t uiLevel) const
{
    return LevelValue(m_uiViewportX, uiLevel);
}

uint32_t CRenderTexture::GetViewportY(uint32_t uiLevel) const
{
    return LevelValue(m_uiViewportY, uiLevel);
}

uint32_t CRenderTexture::GetGPUWidth() const
{
    // This is the created size of level 0, which can exceed the record after power-of-two
    // rounding.
    return m_pLevelViewport ? m_pLevelViewport[0].Width : 0;
}

uint32_t CRenderTexture::GetGPUHeight() const
{
    return m_pLevelViewport ? m_pLevelViewport[0].Height : 0;
}

IGPUSurface* CRenderTexture::GetGPURenderSurfaceLevel(uint32_t uiLevel) const
{
    return GetGPURenderSurfaceLevelOfMode(uiLevel, m_eMultisampleBufferMode);
}

IGPUSurface* CRenderTexture::GetGPURenderSurfaceLevelOfMode(uint32_t uiLevel, int eMode) const
{
    PFX_RUNTIME_ASSERT(uiLevel < m_uiGPUNumLevels);
    const EMULTISAMPLEBUFFERMODE eResolved = ResolveMultisampleBufferMode(eMode);
    if (uiLevel >= m_uiGPUNumLevels || !m_appGPURenderSurfaceLevel[eResolved]) return nullptr;
    return m_appGPURenderSurfaceLevel[eResolved][uiLevel];
}

IGPUSurface* CRenderTexture::GetGPUSurfaceLevel(uint32_t uiLevel) const
{
    PFX_RUNTIME_ASSERT(uiLevel < m_uiGPUNumLevels);
    return uiLevel < m_uiGPUNumLevels && m_ppGPUSurfaceLevel ? m_ppGPUSurfaceLevel[uiLevel] : nullptr;
}

const GPUVIEWPORT* CRenderTexture::GetLevelViewport(uint32_t uiLevel) const
{
    PFX_RUNTIME_ASSERT(uiLevel < m_uiGPUNumLevels);
    return uiLevel < m_uiGPUNumLevels && m_pLevelViewport ? &m_pLevelViewport[uiLevel] : nullptr;
}

const RENDERTILE* CRenderTexture::GetRenderTile(uint32_t uiLevel, int eMode) const
{
    const EMULTISAMPLEBUFFERMODE eResolved = ResolveMultisampleBufferMode(eMode);
    // Null when the level is out of range or the level is not tiled.
    if (uiLevel >= m_uiGPUNumLevels || !m_appRenderTile[eResolved]) return nullptr;
    return m_appRenderTile[eResolved][uiLevel];
}

bool CRenderTexture::IsFilterable() const
{
    return m_pGPUTexture && m_pGPUTexture->IsUsageQuerySupported(GPUUSAGE_QUERY_FILTER);
}

void CRenderTexture::AddSharedRenderTexture(const CRenderTexture* pSharedRenderTexture)
{
    PFX_RUNTIME_ASSERT(pSharedRenderTexture);
    // Duplicates are not checked. Partners matter only when resources are created, when the first
    // one holding a texture supplies it.
    if (pSharedRenderTexture) m_apSharedRenderTexture.PushBack(pSharedRenderTexture);
}

int CRenderTexture::GetSharedRenderTextureIndex(const CRenderTexture* pSharedRenderTexture) const
{
    PFX_RUNTIME_ASSERT(pSharedRenderTexture);
    return m_apSharedRenderTexture.Find(pSharedRenderTexture);
}

void CRenderTexture::ShareRenderTexture(CRenderTexture* pA, CRenderTexture* pB)
{
    if (!pA || !pB) return;
    // Links both ways, so whichever of the two creates its resources second can take the other's
    // texture.
    pA->AddSharedRenderTexture(pB);
    pB->AddSharedRenderTexture(pA);
}

} // namespace PPFX
