// CRenderTextureArray: the textures, the depth-stencil buffers of both multisample buffer modes, the depth
// textures, the mip-generation work textures, binding, clears and the blend of a run of textures.
#include "gpu/gpurendertexturearray.h"

#include "gpu/GPUDevice.h"
#include "gpu/GPUMathScalar.h"
#include "gpu/GPUSurface.h"
#include "gpu/GPUTexture.h"
#include "gpu/GPUUtil.h"
#include "gpu/gpuclassutil.h"

#include <cmath>

namespace PPFX {

namespace {

// Keeps a run of render textures that share depth objects, with one depth-stencil buffer (and
// optionally one depth texture) per multisample buffer mode. Initialize creates the CRenderTexture
// objects, plus work textures for mip generation, then re-acquires device resources through
// ReinitializeDevice. InitializeDevice builds each texture's resources first, because the depth
// buffers are sized from the textures' GPU sizes and render tiles. The depth objects of the
// single-sample mode can share the automatic mode's objects, and each slot then holds its own
// reference, so ReleaseDepthObjects releases slot by slot. SetRenderTarget, Clear and
// BlendTextures bind through the device and the static render-target record kept by
// CRenderTexture.
constexpr uint32_t s_uiSharedDepthCreateFlag = 0x10000000;

template <typename T>
void ReleaseAndClear(T*& p)
{
    if (p) p->Release();
    p = nullptr;
}

uint32_t CeilLog2(uint32_t n)
{
    // Rounds the base-2 logarithm up: 800 gives 10 and 600 gives 10. Callers only pass sizes of at
    // least 2.
    return static_cast<uint32_t>(std::ceil(GPUMath_LogBase(2.0f, static_cast<float>(n))));
}

} // namespace

CRenderTextureArray* CRenderTextureArray::Create(const char* pszFile, int iLine, const char* pszInstanceName)
{
    // Allocation goes through the current allocator with the caller's file, line and name, then
    // placement new; a failed allocation yields null instead of an object.
    void* pMemory = gpCurrentMemoryAllocator->Alloc(sizeof(CRenderTextureArray), pszFile, iLine, pszInstanceName);
    return pMemory ? ::new (pMemory) CRenderTextureArray(pszInstanceName) : nullptr;
}

CRenderTextureArray::CRenderTextureArray(const char* pszInstanceName) : CGPUResourceManage(nullptr)
{
    SetInstanceName("CRenderTextureArray", pszInstanceName);
    // The members are given their empty state before any Initialize call reads them.
    ResetMembers();
}

CRenderTextureArray::~CRenderTextureArray()
{
    // Releases both the device resources and the owned textures.
    UninitializeAll();
}

void CRenderTextureArray::ResetMembers()
{
    m_uiArrayFlags = 0;
    m_nTextures = 0;
    m_nTexGenMipMap = 0;
    m_ppTexture = nullptr;
    m_ppTexGenMipMap = nullptr;
    m_eDepthFormat = GPUFMT_UNKNOWN;
    m_eDepthBufferFormat = GPUFMT_UNKNOWN;
    for (int m = 0; m < EMSBM_NUM_MULTISAMPLEBUFFERMODES; ++m) {
        m_apGPUDepthBuffer[m] = nullptr;
        m_apGPUDepthTexture[m] = nullptr;
        m_apGPUDepthTextureSurface[m] = nullptr;
    }
    m_uiActiveTexture = 0;
    m_eDepthMultisampleBufferMode = EMSBM_AUTOMULTISAMPLEBUFFER;
}

bool CRenderTextureArray::IsDepthTexture(int i) const
{
    // A texture counts toward the shared depth objects only when it exists and lacks RTF_ARRAY,
    // which marks textures the depth buffers do not serve.
    return m_ppTexture[i] && !(m_ppTexture[i]->RefInitParam().m_uiFlags & RTF_ARRAY);
}

// ---- creation --------------------------------------------------------------------------------------------

HRESULT CRenderTextureArray::Initialize(int nTextures, const RENDERTEXTURE_INITPARAM* pInitParams,
                                        EGPU_FORMAT eDepthFormat, bool bOneParam, uint32_t uiArrayFlags)
{
    if (gPfxTraceLevel >= 1) {
        PFX_TRACE(1, "==== CRenderTextureArray::Initialize() ====\n");
        PFX_TRACE(1, "Instance name: %s\n", GetName());
    }
    // Bad arguments are rejected before the current contents are dropped, so a failed call of this
    // kind leaves an existing array intact.
    if (nTextures < 0 || (nTextures > 0 && !pInitParams)) return E_INVALIDARG;
    // The device is read before UninitializeAll, so that the ReinitializeDevice call at the end
    // receives the same device.
    IGPUDevice* pGPUDevice = m_pGPUDevice;
    UninitializeAll();
    m_nTextures = nTextures;
    // A zero count still clears the old contents and returns E_FAIL, leaving an empty array.
    if (nTextures == 0) return E_FAIL;
    m_uiArrayFlags = uiArrayFlags;
    m_ppTexture = PFX_NEW_ARRAY(CRenderTexture*, static_cast<size_t>(nTextures));
    if (!m_ppTexture) {
        m_nTextures = 0;
        return E_OUTOFMEMORY;
    }
    // The table is nulled first, so that an early return leaves only created entries for
    // ReleaseSystemObjects to release.
    for (int i = 0; i < nTextures; ++i) m_ppTexture[i] = nullptr;
    HRESULT hr;
    for (int i = 0; i < nTextures; ++i) {
        // With bOneParam, every texture is made from pInitParams[0]; otherwise texture i uses
        // pInitParams[i].
        const RENDERTEXTURE_INITPARAM& param = pInitParams[bOneParam ? 0 : i];
        const GPUString strName = m_strName + "::m_ppTexture[" + GPUString::FromInt(i) + "]";
        m_ppTexture[i] = CRenderTexture::Create(__FILE__, __LINE__, strName.GetBuffer());
        if (!m_ppTexture[i]) return E_OUTOFMEMORY;
        hr = m_ppTexture[i]->Initialize(param);
        if (_FAILED(hr)) return hr;
        if (gPfxTraceLevel >= 1)
            PFX_TRACE(1, "CRenderTextureArray::Initialize(): %s->Initialize() succeeded.\n", m_ppTexture[i]->GetName());
    }

    // Mip-generation work: one texture per level of the first texture with mip levels, of the power of two
    // below its size (1280 x 720 gives 11 of 1024 x 512).
    m_nTexGenMipMap = 0;
    for (int i = 0; i < nTextures; ++i) {
        const RENDERTEXTURE_INITPARAM& param = m_ppTexture[i]->RefInitParam();
        // One level means no mip chain to generate, so the next texture is tried.
        if (param.m_uiNumLevels == 1) continue;
        if (param.m_uiWidth >= 2 && param.m_uiHeight >= 2) {
            const uint32_t n = CeilLog2(param.m_uiWidth);
            // n - 1 is the largest power of two below the size, and n is also the number of work
            // textures, one per halving.
            const uint32_t uiWorkWidth = 1u << (n - 1);
            const uint32_t uiWorkHeight = 1u << (CeilLog2(param.m_uiHeight) - 1);
            m_ppTexGenMipMap = PFX_NEW_ARRAY(CRenderTexture*, n);
            if (!m_ppTexGenMipMap) return E_OUTOFMEMORY;
            for (uint32_t k = 0; k < n; ++k) m_ppTexGenMipMap[k] = nullptr;
            m_nTexGenMipMap = static_cast<int>(n);
            for (uint32_t k = 0; k < n; ++k) {
                const GPUString strName =
                    m_strName + "::m_ppTexGenMipMap[" + GPUString::FromInt(static_cast<int>(k)) + "]";
                m_ppTexGenMipMap[k] = CRenderTexture::Create(__FILE__, __LINE__, strName.GetBuffer());
                if (!m_ppTexGenMipMap[k]) return E_OUTOFMEMORY;
                hr = m_ppTexGenMipMap[k]->Initialize(uiWorkWidth, uiWorkHeight, param.m_eFormat, RTF_POW2, 1,
                                                     GPUMULTISAMPLE_NONE, 0, GPUFMT_UNKNOWN);
                if (_FAILED(hr)) {
                    PFX_ERROR("CRenderTextureArray::Initialize(): m_ppTexGenMipMap[%d]->Initialize() failed "
                              "(E:0x%x).\n",
                              static_cast<int>(k), static_cast<unsigned>(hr));
                    return hr;
                }
            }
        }
        // Only the first texture with more than one level decides the work textures. If it is
        // narrower or shorter than 2, none are made.
        break;
    }
    m_eDepthFormat = eDepthFormat;
    // The device resources are built from the new descriptions with the device the array had
    // before.
    return ReinitializeDevice(pGPUDevice);
}

HRESULT CRenderTextureArray::InitializeWithParam(int nTextures, uint32_t uiWidth, uint32_t uiHeight,
                                                 EGPU_FORMAT eFormat, uint32_t uiFlags, uint32_t uiNumLevels,
                                                 EGPU_FORMAT eDepthFormat, uint32_t uiArrayFlags,
                                                 EGPU_MULTISAMPLE eMultisampleType, uint32_t uiMultisampleQuality,
                                                 EGPU_FORMAT eResolveFormat)
{
    const RENDERTEXTURE_INITPARAM param(uiFlags, uiWidth, uiHeight, eFormat, uiNumLevels, eMultisampleType,
                                        uiMultisampleQuality, eResolveFormat);
    return Initialize(nTextures, &param, eDepthFormat, true, uiArrayFlags);
}

// ---- device resources ------------------------------------------------------------------------------------

HRESULT CRenderTextureArray::InitializeDevice(IGPUDevice* pGPUDevice)
{
    HRESULT hr = CGPUResourceManage::InitializeDevice(pGPUDevice);
    if (_FAILED(hr)) return hr;
    // Resources are built only once: if texture 0 already has device resources, the call does
    // nothing. Without a device or textures it also succeeds without doing anything.
    if (!m_pGPUDevice || !m_ppTexture || m_nTextures <= 0 || !m_ppTexture[0] || m_ppTexture[0]->HasDeviceResources())
        return S_OK;

    // The depth format, resolved once.
    EGPU_FORMAT eResolvedFormat = m_eDepthFormat;
    // An unknown format becomes D24S8. DEPTHFORMAT_DEVICE takes the device's current depth-stencil
    // format, with D24S8 when the device has none.
    if (eResolvedFormat == GPUFMT_UNKNOWN) {
        eResolvedFormat = GPUFMT_D24S8;
    } else if (eResolvedFormat == DEPTHFORMAT_DEVICE) {
        IGPUSurface* pDeviceDepth = nullptr;
        eResolvedFormat = GPUFMT_D24S8;
        if (_SUCCEEDED(m_pGPUDevice->AcquireDepthStencilSurface(&pDeviceDepth)) && pDeviceDepth) {
            eResolvedFormat = pDeviceDepth->RefPixelDesc().m_eFormat;
            pDeviceDepth->Release();
        }
    }

    // The textures, each made with the depth formats its render surfaces are tiled for.
    bool abTiled[EMSBM_NUM_MULTISAMPLEBUFFERMODES] = {false, false};
    for (int i = 0; i < m_nTextures; ++i) {
        CRenderTexture* pTexture = m_ppTexture[i];
        if (!pTexture) return E_FAIL;
        const bool bDepth = IsDepthTexture(i);
        // The static depth-stencil formats are set only around a depth texture's own
        // InitializeDevice and reset right after, so non-depth textures and later creations see
        // GPUFMT_UNKNOWN. The second format is passed only when the single-sample depth buffer is
        // requested.
        if (bDepth)
            CRenderTexture::SetDepthStencilFormats(
                eResolvedFormat, (m_uiArrayFlags & ARRAYF_SINGLESAMPLEDEPTHBUFFER) ? eResolvedFormat : GPUFMT_UNKNOWN);
        hr = pTexture->InitializeDevice(m_pGPUDevice);
        CRenderTexture::SetDepthStencilFormats(GPUFMT_UNKNOWN, GPUFMT_UNKNOWN);
        if (_FAILED(hr)) return hr;
        // A mode counts as tiled when any depth texture got a level-0 render tile for it. That
        // mode's buffer then uses the resolved format instead of the raw m_eDepthFormat.
        for (int m = 0; m < EMSBM_NUM_MULTISAMPLEBUFFERMODES; ++m)
            if (bDepth && pTexture->GetRenderTile(0, m)) abTiled[m] = true;
    }
    for (int i = 0; i < m_nTexGenMipMap; ++i) {
        hr = m_ppTexGenMipMap[i]->InitializeDevice(m_pGPUDevice);
        if (_FAILED(hr)) return hr;
    }

    // One multisampling for every texture the depth buffers serve.
    bool bFound = false;
    EGPU_MULTISAMPLE eDepthMultisampleType = GPUMULTISAMPLE_NONE;
    uint32_t uiDepthMultisampleQuality = 0;
    // The depth buffers take the multisampling of the first depth texture, and every other depth
    // texture is asserted to match it.
    for (int i = 0; i < m_nTextures; ++i) {
        if (!IsDepthTexture(i)) continue;
        const EGPU_MULTISAMPLE eType = m_ppTexture[i]->RefInitParam().m_eMultisampleType;
        const uint32_t uiQuality = m_ppTexture[i]->RefInitParam().m_uiMultisampleQuality;
        if (!bFound) {
            eDepthMultisampleType = eType;
            uiDepthMultisampleQuality = uiQuality;
            bFound = true;
            continue;
        }
        PFX_ASSERT(eType == eDepthMultisampleType);
        PFX_ASSERT(uiQuality == uiDepthMultisampleQuality);
    }
    // With no depth texture the assertion fires, and texture 0's multisampling is used as a
    // fallback.
    if (!bFound) {
        PFX_ASSERT(false);
        eDepthMultisampleType = m_ppTexture[0]->RefInitParam().m_eMultisampleType;
        uiDepthMultisampleQuality = m_ppTexture[0]->RefInitParam().m_uiMultisampleQuality;
    }
    // The buffer is created directly as a depth texture only when the array asks for a depth
    // texture, the device can fetch from one and there is no multisampling.
    const bool bCreateDirectDepthTexture = (m_uiArrayFlags & ARRAYF_DEPTHTEXTURE) &&
        m_pGPUDevice->IsSupported_Texture_DirectoryFetchFromDepthTexture() &&
        eDepthMultisampleType == GPUMULTISAMPLE_NONE;
    // Objects from an earlier call are dropped first; the assertion in the loop expects empty
    // slots.
    ReleaseDepthObjects();
    // Without multisampling both modes would get identical buffers, so the single-sample slot
    // takes slot 0's objects, which were filled on the previous pass, with one added reference
    // each.
    const bool bSameModes = eDepthMultisampleType == GPUMULTISAMPLE_NONE && uiDepthMultisampleQuality == 0;

    uint32_t uiRecordWidth = 0, uiRecordHeight = 0;
    for (int i = 0; i < EMSBM_NUM_MULTISAMPLEBUFFERMODES; ++i) {
        if (i == EMSBM_FORCESINGLESAMPLEBUFFER && bSameModes) {
            m_apGPUDepthBuffer[i] = m_apGPUDepthBuffer[0];
            m_apGPUDepthTexture[i] = m_apGPUDepthTexture[0];
            m_apGPUDepthTextureSurface[i] = m_apGPUDepthTextureSurface[0];
            if (m_apGPUDepthBuffer[i]) m_apGPUDepthBuffer[i]->AddRef();
            if (m_apGPUDepthTexture[i]) m_apGPUDepthTexture[i]->AddRef();
            if (m_apGPUDepthTextureSurface[i]) m_apGPUDepthTextureSurface[i]->AddRef();
            continue;
        }
        // Only slot 0 carries the depth multisampling; the single-sample slot is always made
        // without it.
        const EGPU_MULTISAMPLE eMultisampleType = i == 0 ? eDepthMultisampleType : GPUMULTISAMPLE_NONE;
        const uint32_t uiMultisampleQuality = i == 0 ? uiDepthMultisampleQuality : 0;
        // Untiled modes keep m_eDepthFormat as given: GPUFMT_UNKNOWN then creates nothing, and
        // DEPTHFORMAT_DEVICE is handled below.
        EGPU_FORMAT eFormat = abTiled[i] ? eResolvedFormat : m_eDepthFormat;

        // The size every texture of the mode fits in.
        uint32_t uiWidth = 0, uiHeight = 0;
        bool bAny = false;
        for (int t = 0; t < m_nTextures; ++t) {
            if (!IsDepthTexture(t)) continue;
            // The single-sample slot counts textures only when ARRAYF_SINGLESAMPLEDEPTHBUFFER is
            // set; otherwise bAny stays false and that mode gets no buffer.
            if (i == EMSBM_FORCESINGLESAMPLEBUFFER && !(m_uiArrayFlags & ARRAYF_SINGLESAMPLEDEPTHBUFFER)) continue;
            const CRenderTexture* pTexture = m_ppTexture[t];
            const RENDERTILE* pTile = pTexture->GetRenderTile(0, i);
            bAny = true;
            // A tiled texture needs only its largest tile, while an untiled one needs its full GPU
            // size. Textures of 1280 x 720 and 640 x 360 without tiles give a 1280 x 720 buffer.
            uiWidth = Max(uiWidth, pTile ? pTile->m_uiMaxTileWidth : pTexture->GetGPUWidth());
            uiHeight = Max(uiHeight, pTile ? pTile->m_uiMaxTileHeight : pTexture->GetGPUHeight());
            // The record size, used for the plain depth texture, takes each texture's requested
            // size rather than its tile size.
            uiRecordWidth = Max(uiRecordWidth, pTile ? pTexture->RefInitParam().m_uiWidth : pTexture->GetGPUWidth());
            uiRecordHeight =
                Max(uiRecordHeight, pTile ? pTexture->RefInitParam().m_uiHeight : pTexture->GetGPUHeight());
        }
        PFX_ASSERT(m_apGPUDepthBuffer[i] == NULL);
        if (!bAny) continue;

        // The device's own depth surface is reused when it covers the size with the same
        // multisampling. Otherwise its format is used for a new buffer, and D24S8 is used when a
        // direct depth texture is wanted or the device has no surface.
        if (eFormat == DEPTHFORMAT_DEVICE) {
            IGPUSurface* pDeviceDepth = nullptr;
            if (!bCreateDirectDepthTexture && _SUCCEEDED(m_pGPUDevice->AcquireDepthStencilSurface(&pDeviceDepth)) &&
                pDeviceDepth) {
                const GPUPIXELDESC& desc = pDeviceDepth->RefPixelDesc();
                if (desc.m_uiWidth >= uiWidth && desc.m_uiHeight >= uiHeight &&
                    desc.m_eMultisampleType == eMultisampleType &&
                    desc.m_uiMultisampleQuality == uiMultisampleQuality) {
                    // The reference from AcquireDepthStencilSurface becomes the slot's own, and
                    // ReleaseDepthObjects releases it.
                    m_apGPUDepthBuffer[i] = pDeviceDepth; // the reference stays held
                } else {
                    eFormat = desc.m_eFormat;
                    pDeviceDepth->Release();
                }
            } else {
                eFormat = GPUFMT_D24S8;
            }
        }
        if (m_apGPUDepthBuffer[i] || eFormat == GPUFMT_UNKNOWN) continue;

        // The creation flag is copied when a texture's level-0 surface for this mode has exactly
        // the buffer's size and carries that flag.
        uint32_t uiCreateFlags = 0;
        for (int t = 0; t < m_nTextures; ++t) {
            const IGPUSurface* pSurface =
                m_ppTexture[t] ? m_ppTexture[t]->GetGPURenderSurfaceLevelOfMode(0, i) : nullptr;
            if (!pSurface) continue;
            const GPUPIXELDESC& desc = const_cast<IGPUSurface*>(pSurface)->RefPixelDesc();
            if (desc.m_uiWidth == uiWidth && desc.m_uiHeight == uiHeight &&
                (pSurface->GetCreateFlags() & s_uiSharedDepthCreateFlag))
                uiCreateFlags = s_uiSharedDepthCreateFlag;
        }
        if (!bCreateDirectDepthTexture) {
            hr = m_pGPUDevice->CreateDepthStencilSurface(uiWidth, uiHeight, eFormat, eMultisampleType,
                                                         uiMultisampleQuality, &m_apGPUDepthBuffer[i], uiCreateFlags, 0,
                                                         0);
            if (_FAILED(hr)) {
                PFX_ERROR("CRenderTextureArray::InitializeDevice(): m_pGPUDevice->CreateDepthStencilSurface() failed "
                          "(E:0x%x).\n",
                          static_cast<unsigned>(hr));
                return hr;
            }
        } else {
            PFX_ASSERT(eMultisampleType == GPUMULTISAMPLE_NONE);
            PFX_ASSERT(i == 0);
            hr = m_pGPUDevice->CreateTexture(uiWidth, uiHeight, 1, GPUUSAGE_DEPTHSTENCIL, eFormat, eMultisampleType,
                                             uiMultisampleQuality, &m_apGPUDepthTexture[i], uiCreateFlags);
            if (_FAILED(hr)) {
                PFX_ERROR("CRenderTextureArray::InitializeDevice(): m_pGPUDevice->CreateTexture() failed (E:0x%x).\n",
                          static_cast<unsigned>(hr));
                return hr;
            }
            // The texture's level-0 surface serves as the depth buffer. It is stored in two slots
            // with an added reference, so each slot releases its own.
            hr = m_apGPUDepthTexture[i]->GetSurfaceLevel(0, &m_apGPUDepthBuffer[i]);
            if (_FAILED(hr)) return hr;
            m_apGPUDepthTextureSurface[i] = m_apGPUDepthBuffer[i];
            m_apGPUDepthTextureSurface[i]->AddRef();
        }
    }

    // Depth textures through which passes read the scene's depth.
    if ((m_uiArrayFlags & ARRAYF_DEPTHTEXTURE) && m_apGPUDepthBuffer[EMSBM_AUTOMULTISAMPLEBUFFER]) {
        for (int i = 0; i < EMSBM_NUM_MULTISAMPLEBUFFERMODES; ++i) {
            // The single-sample mode gets a depth texture only with
            // ARRAYF_SINGLESAMPLEDEPTHBUFFER.
            if (i == EMSBM_FORCESINGLESAMPLEBUFFER && !(m_uiArrayFlags & ARRAYF_SINGLESAMPLEDEPTHBUFFER)) break;
            if (!m_apGPUDepthBuffer[i]) continue;
            m_eDepthBufferFormat = m_apGPUDepthBuffer[i]->RefPixelDesc().m_eFormat;
            if (!m_apGPUDepthTexture[i]) {
                PFX_ASSERT(!bCreateDirectDepthTexture);
                if (i == EMSBM_AUTOMULTISAMPLEBUFFER) {
                    // Without a direct depth texture, slot 0 gets a plain single-sample A8R8G8B8
                    // texture of the record size. A failure here is only logged; the slot stays
                    // empty, and the method still succeeds.
                    hr = m_pGPUDevice->CreateTexture(uiRecordWidth, uiRecordHeight, 1, 0, GPUFMT_A8R8G8B8,
                                                     GPUMULTISAMPLE_NONE, 0, &m_apGPUDepthTexture[i], 0);
                    if (_FAILED(hr))
                        PFX_ERROR("CRenderTextureArray::InitializeDevice(): m_pGPUDevice->CreateTexture() failed "
                                  "(E:0x%x).\n",
                                  static_cast<unsigned>(hr));
                } else {
                    // The single-sample mode reads the same texture as the automatic mode, holding
                    // its own reference.
                    m_apGPUDepthTexture[i] = m_apGPUDepthTexture[EMSBM_AUTOMULTISAMPLEBUFFER];
                    if (m_apGPUDepthTexture[i]) m_apGPUDepthTexture[i]->AddRef();
                }
                if (m_apGPUDepthTexture[i]) {
                    PFX_ASSERT(!m_apGPUDepthTextureSurface[i]);
                    if (!m_apGPUDepthTextureSurface[i])
                        m_apGPUDepthTexture[i]->GetSurfaceLevel(0, &m_apGPUDepthTextureSurface[i]);
                }
            }
        }
        // Where both modes are one (single-sample records), the single-sample mode shares every depth object of
        // the automatic mode, also the depth texture made after the buffers were shared.
        if (bSameModes && !m_apGPUDepthTexture[EMSBM_FORCESINGLESAMPLEBUFFER] &&
            m_apGPUDepthBuffer[EMSBM_FORCESINGLESAMPLEBUFFER] == m_apGPUDepthBuffer[EMSBM_AUTOMULTISAMPLEBUFFER]) {
            if (m_apGPUDepthTexture[EMSBM_AUTOMULTISAMPLEBUFFER])
                m_apGPUDepthTexture[EMSBM_AUTOMULTISAMPLEBUFFER]->AddRef();
            if (m_apGPUDepthTextureSurface[EMSBM_AUTOMULTISAMPLEBUFFER])
                m_apGPUDepthTextureSurface[EMSBM_AUTOMULTISAMPLEBUFFER]->AddRef();
            m_apGPUDepthTexture[EMSBM_FORCESINGLESAMPLEBUFFER] = m_apGPUDepthTexture[EMSBM_AUTOMULTISAMPLEBUFFER];
            m_apGPUDepthTextureSurface[EMSBM_FORCESINGLESAMPLEBUFFER] =
                m_apGPUDepthTextureSurface[EMSBM_AUTOMULTISAMPLEBUFFER];
        }
        // Every slot gets the same sampler-state mode, so a texture shared by both slots receives
        // it twice.
        for (IGPUTexture* pDepthTexture : m_apGPUDepthTexture)
            if (pDepthTexture) pDepthTexture->SetSamplerStateMode(static_cast<EGPU_SAMPLERSTATEMODE>(5));
    }
    return S_OK;
}

void CRenderTextureArray::ReleaseDepthObjects()
{
    // Buffers and surfaces of both modes are released before any texture. Shared slots each give
    // back the reference they took.
    for (int m = 0; m < EMSBM_NUM_MULTISAMPLEBUFFERMODES; ++m) {
        ReleaseAndClear(m_apGPUDepthBuffer[m]);
        ReleaseAndClear(m_apGPUDepthTextureSurface[m]);
    }
    for (int m = 0; m < EMSBM_NUM_MULTISAMPLEBUFFERMODES; ++m) ReleaseAndClear(m_apGPUDepthTexture[m]);
}

HRESULT CRenderTextureArray::UninitializeDevice()
{
    // Only device resources are dropped; the CRenderTexture objects stay, so InitializeDevice can
    // rebuild them.
    for (int i = 0; i < m_nTextures; ++i)
        if (m_ppTexture && m_ppTexture[i]) m_ppTexture[i]->UninitializeDevice();
    for (int i = 0; i < m_nTexGenMipMap; ++i)
        if (m_ppTexGenMipMap[i]) m_ppTexGenMipMap[i]->UninitializeDevice();
    ReleaseDepthObjects();
    m_eDepthBufferFormat = GPUFMT_UNKNOWN;
    // The depth-texture mode goes back to automatic, so GetDepthTexture starts from slot 0 after
    // the resources are rebuilt.
    m_eDepthMultisampleBufferMode = EMSBM_AUTOMULTISAMPLEBUFFER;
    return CGPUResourceManage::UninitializeDevice();
}

HRESULT CRenderTextureArray::CheckDeviceResources()
{
    const HRESULT hr = CGPUResourceManage::CheckDeviceResources();
    if (_FAILED(hr)) return hr;
    // Fails when the array holds no textures, even if the base check passed.
    return m_nTextures > 0 && m_ppTexture ? S_OK : E_FAIL;
}

HRESULT CRenderTextureArray::ReleaseSystemObjects()
{
    // A table missing while textures are counted; an array never initialised has neither.
    if (m_nTextures > 0) PFX_ASSERT(m_ppTexture);
    // Each owned texture is released before its table is freed. Then ResetMembers restores the
    // empty state for a later Initialize.
    if (m_ppTexture) {
        for (int i = 0; i < m_nTextures; ++i)
            if (m_ppTexture[i]) m_ppTexture[i]->Release();
        PFX_DELETE_ARRAY(m_ppTexture);
    }
    if (m_ppTexGenMipMap) {
        for (int i = 0; i < m_nTexGenMipMap; ++i)
            if (m_ppTexGenMipMap[i]) m_ppTexGenMipMap[i]->Release();
        PFX_DELETE_ARRAY(m_ppTexGenMipMap);
    }
    ReleaseDepthObjects();
    ResetMembers();
    return CGPUResourceManage::ReleaseSystemObjects();
}

// ---- accessors -------------------------------------------------------------------------------------------

int CRenderTextureArray::ResolveTextureId(int id) const
{
    // ACTIVE_TEXTURE stands for the texture last made active. Any index outside 0..m_nTextures-1
    // gives -1: with 3 textures, id 3 gives -1.
    if (id == ACTIVE_TEXTURE) id = static_cast<int>(m_uiActiveTexture);
    return id >= 0 && id < m_nTextures && m_ppTexture ? id : -1;
}

CRenderTexture* CRenderTextureArray::RefTexture(int id) const
{
    const int i = ResolveTextureId(id);
    // Unlike GetTexture, a bad id here also trips a runtime assertion.
    PFX_RUNTIME_ASSERT(i >= 0);
    return i >= 0 ? m_ppTexture[i] : nullptr;
}

CRenderTexture* CRenderTextureArray::GetTexture(int id) const
{
    const int i = ResolveTextureId(id);
    return i >= 0 ? m_ppTexture[i] : nullptr;
}

IGPUTexture* CRenderTextureArray::GetGPUTexture(int id) const
{
    const CRenderTexture* pTexture = GetTexture(id);
    return pTexture ? pTexture->GetGPUTexture() : nullptr;
}

IGPUSurface* CRenderTextureArray::GetGPURenderSurfaceLevel(int id, uint32_t uiLevel, int eMode) const
{
    const CRenderTexture* pTexture = GetTexture(id);
    return pTexture ? pTexture->GetGPURenderSurfaceLevelOfMode(uiLevel, eMode) : nullptr;
}

void CRenderTextureArray::SetActiveTexture(uint32_t uiActiveTexture)
{
    PFX_RUNTIME_ASSERT((int)uiActiveTexture < m_nTextures);
    // An out-of-range index is asserted and ignored, so the active texture stays as it was.
    if (static_cast<int>(uiActiveTexture) < m_nTextures) m_uiActiveTexture = uiActiveTexture;
}

CRenderTexture* CRenderTextureArray::GetTexGenMipMap(int i) const
{
    // Indices run over the work textures made by Initialize; any other index, or an array without
    // them, gives null.
    return i >= 0 && i < m_nTexGenMipMap ? m_ppTexGenMipMap[i] : nullptr;
}

IGPUSurface* CRenderTextureArray::GetGPUDepthBuffer(int eMode) const
{
    return GetGPUDepthBuffer(ACTIVE_TEXTURE, eMode);
}

IGPUSurface* CRenderTextureArray::GetGPUDepthBuffer(int id, int eMode) const
{
    // A negative mode means the texture's own multisample buffer mode. When the id resolves to no
    // texture, the automatic mode is used.
    if (eMode < 0) {
        const CRenderTexture* pTexture = GetTexture(id);
        eMode = pTexture ? pTexture->GetMultisampleBufferMode() : EMSBM_AUTOMULTISAMPLEBUFFER;
    }
    PFX_RUNTIME_ASSERT(eMode < EMSBM_NUM_MULTISAMPLEBUFFERMODES);
    return eMode < EMSBM_NUM_MULTISAMPLEBUFFERMODES ? m_apGPUDepthBuffer[eMode] : nullptr;
}

IGPUSurface* CRenderTextureArray::GetTextureDepthBuffer(int id) const
{
    // The buffer of the mode the texture itself is set to.
    return GetGPUDepthBuffer(id, -1);
}

IGPUTexture* CRenderTextureArray::GetDepthTexture(int) const
{
    // The id is not used: the slot comes from SetDepthMultisampleBufferMode, and either slot may
    // be null.
    return m_apGPUDepthTexture[m_eDepthMultisampleBufferMode];
}

IGPUSurface* CRenderTextureArray::GetDepthTextureSurface(int eMode) const
{
    return eMode >= 0 && eMode < EMSBM_NUM_MULTISAMPLEBUFFERMODES ? m_apGPUDepthTextureSurface[eMode] : nullptr;
}

HRESULT CRenderTextureArray::SetDepthMultisampleBufferMode(EMULTISAMPLEBUFFERMODE eMode)
{
    PFX_RUNTIME_ASSERT(eMode == EMSBM_AUTOMULTISAMPLEBUFFER || eMode == EMSBM_FORCESINGLESAMPLEBUFFER);
    // Other values are asserted and ignored, yet S_OK is still returned.
    if (eMode == EMSBM_AUTOMULTISAMPLEBUFFER || eMode == EMSBM_FORCESINGLESAMPLEBUFFER)
        m_eDepthMultisampleBufferMode = eMode;
    return S_OK;
}

HRESULT CRenderTextureArray::SetViewportScale(float fScaleWidth, float fScaleHeight, float fScaleX, float fScaleY,
                                              int id)
{
    // ALL_TEXTURES applies to every texture. Any other id, ACTIVE_TEXTURE included, goes through
    // GetTexture, and an unresolved id gives E_INVALIDARG.
    if (id == ALL_TEXTURES) {
        for (int i = 0; i < m_nTextures; ++i)
            m_ppTexture[i]->SetViewportScale(fScaleWidth, fScaleHeight, fScaleX, fScaleY);
        return S_OK;
    }
    CRenderTexture* pTexture = GetTexture(id);
    if (!pTexture) return E_INVALIDARG;
    pTexture->SetViewportScale(fScaleWidth, fScaleHeight, fScaleX, fScaleY);
    return S_OK;
}

HRESULT CRenderTextureArray::SetViewportDepthRange(float fMinZ, float fMaxZ, int id)
{
    if (id == ALL_TEXTURES) {
        for (int i = 0; i < m_nTextures; ++i) m_ppTexture[i]->SetViewportDepthRange(fMinZ, fMaxZ);
        return S_OK;
    }
    CRenderTexture* pTexture = GetTexture(id);
    if (!pTexture) return E_INVALIDARG;
    pTexture->SetViewportDepthRange(fMinZ, fMaxZ);
    return S_OK;
}

HRESULT CRenderTextureArray::SetMultisampleBufferMode(EMULTISAMPLEBUFFERMODE eMode, int id)
{
    if (id == ALL_TEXTURES) {
        for (int i = 0; i < m_nTextures; ++i) m_ppTexture[i]->SetMultisampleBufferMode(eMode);
        return S_OK;
    }
    CRenderTexture* pTexture = GetTexture(id);
    if (!pTexture) return E_INVALIDARG;
    pTexture->SetMultisampleBufferMode(eMode);
    return S_OK;
}

// ---- binding, clears, blends -----------------------------------------------------------------------------

HRESULT CRenderTextureArray::SetRenderTarget(int id, bool bWithDepth, uint32_t uiClearFlags,
                                             const VECTORT4<float>* pClearColor, float fClearDepth,
                                             uint32_t uiClearStencil, uint32_t uiIndex, uint32_t uiBindFlags,
                                             uint32_t uiDeviceFlags)
{
    const int i = ResolveTextureId(id);
    if (i < 0 || uiIndex >= CRenderTexture::NUM_RENDERTARGETS) return E_INVALIDARG;
    // The texture becomes active even when there is no device to bind it on.
    m_uiActiveTexture = static_cast<uint32_t>(i);
    if (!m_pGPUDevice) return E_ABORT;
    // The array's depth texture is a plain texture, not a render texture the binding could record: the record
    // is left empty (on Direct3D 9 a depth resolve has nothing to copy into it).
    IGPUSurface* pDepthStencil = bWithDepth ? GetGPUDepthBuffer(i, -1) : nullptr;
    // Only slot uiIndex is filled, so the call leaves the other render-target slots empty.
    CRenderTexture* apTextures[CRenderTexture::NUM_RENDERTARGETS] = {nullptr, nullptr, nullptr, nullptr};
    apTextures[uiIndex] = m_ppTexture[i];
    const HRESULT hr = CRenderTexture::SetRenderTextures(apTextures[0], apTextures[1], apTextures[2], apTextures[3],
                                                         pDepthStencil, nullptr, uiClearFlags, pClearColor, fClearDepth,
                                                         uiClearStencil, uiBindFlags, uiDeviceFlags);
    // Any success code is returned as S_OK.
    return _FAILED(hr) ? hr : S_OK;
}

HRESULT CRenderTextureArray::Clear(const VECTORT4<float>* pColor, float fDepth, uint32_t uiStencil)
{
    if (!m_pGPUDevice) return E_ABORT;
    // The active texture, the device's render target 0 and its depth surface are saved so that
    // everything can be put back at the end.
    const uint32_t uiKeptActive = m_uiActiveTexture;
    IGPUSurface* pKeptTarget = nullptr;
    IGPUSurface* pKeptDepth = nullptr;
    if (_FAILED(m_pGPUDevice->AcquireRenderTarget(0, &pKeptTarget))) pKeptTarget = nullptr;
    if (_FAILED(m_pGPUDevice->AcquireDepthStencilSurface(&pKeptDepth))) pKeptDepth = nullptr; // D3DERR_NOTFOUND: none
    m_pGPUDevice->SetRenderState_ScissorTestEnable(FALSE);

    HRESULT hr = S_OK;
    // The first failure stops every further clear, but the restore below still runs.
    for (int t = 0; t < m_nTextures && _SUCCEEDED(hr); ++t) {
        CRenderTexture* pTexture = m_ppTexture[t];
        if (!pTexture || !pTexture->HasDeviceResources()) continue;
        // The texture's mode selects the surface each resolve copies; while the modes are walked the texture is
        // taken off the render-target record (put back below).
        CRenderTexture* apKept[CRenderTexture::NUM_RENDERTARGETS];
        uint32_t auiKeptLevel[CRenderTexture::NUM_RENDERTARGETS];
        for (uint32_t k = 0; k < CRenderTexture::NUM_RENDERTARGETS; ++k) {
            apKept[k] = CRenderTexture::GetCurrentRenderTexturePtr(k);
            auiKeptLevel[k] = CRenderTexture::GetCurrentRenderTextureLevel(k);
            if (apKept[k] == pTexture) CRenderTexture::SetCurrentRenderTexture(k, nullptr, 0);
        }
        const EMULTISAMPLEBUFFERMODE eKeptMode = pTexture->GetMultisampleBufferMode();
        for (uint32_t l = 0; l < pTexture->GetGPUNumLevels() && _SUCCEEDED(hr); ++l) {
            for (int m = 0; m < EMSBM_NUM_MULTISAMPLEBUFFERMODES && _SUCCEEDED(hr); ++m) {
                IGPUSurface* pSurface = pTexture->GetGPURenderSurfaceLevelOfMode(l, m);
                if (!pSurface) continue;
                // When the single-sample surface is the automatic one, it was already cleared and
                // resolved, so it is skipped.
                if (m == EMSBM_FORCESINGLESAMPLEBUFFER &&
                    pSurface == pTexture->GetGPURenderSurfaceLevelOfMode(l, EMSBM_AUTOMULTISAMPLEBUFFER))
                    continue;
                hr = m_pGPUDevice->SetRenderTarget(0, pSurface, 0);
                if (_FAILED(hr)) break;
                // The mode's depth buffer where it covers the surface with the same multisampling.
                IGPUSurface* pDepth = m_apGPUDepthBuffer[m];
                if (pDepth) {
                    const GPUPIXELDESC& depth = pDepth->RefPixelDesc();
                    const GPUPIXELDESC& target = pSurface->RefPixelDesc();
                    // A buffer smaller than the target, or with other multisampling, cannot be
                    // bound with it, so such a target is cleared without depth.
                    if (depth.m_uiWidth < target.m_uiWidth || depth.m_uiHeight < target.m_uiHeight ||
                        depth.m_eMultisampleType != target.m_eMultisampleType ||
                        depth.m_uiMultisampleQuality != target.m_uiMultisampleQuality)
                        pDepth = nullptr;
                }
                hr = m_pGPUDevice->SetDepthStencilSurface(pDepth);
                if (_FAILED(hr)) break;
                DWORD dwFlags = D3DCLEAR_TARGET;
                if (pDepth) dwFlags |= D3DCLEAR_ZBUFFER;
                // Stencil is cleared only when the recorded depth-buffer format has a stencil
                // part.
                if (pDepth && CRenderTexture::HasStencil(m_eDepthBufferFormat)) dwFlags |= D3DCLEAR_STENCIL;
                m_pGPUDevice->ClearWithColor(dwFlags, pColor, fDepth, uiStencil);
                // A separate render surface is copied into its texture level.
                pTexture->SetMultisampleBufferMode(static_cast<EMULTISAMPLEBUFFERMODE>(m));
                pTexture->ResolveRenderTargetLevel(0, l, 0, 0, true, 0, 1.0f, 0, nullptr);
            }
        }
        // The texture's own mode and its place in the render-target record are put back after all
        // its levels.
        pTexture->SetMultisampleBufferMode(eKeptMode);
        for (uint32_t k = 0; k < CRenderTexture::NUM_RENDERTARGETS; ++k)
            if (apKept[k] == pTexture) CRenderTexture::SetCurrentRenderTexture(k, pTexture, auiKeptLevel[k]);
    }
    for (int i = 0; i < m_nTexGenMipMap && _SUCCEEDED(hr); ++i) {
        CRenderTexture* pTexture = m_ppTexGenMipMap[i];
        // Work textures get a color-only clear with no depth buffer bound.
        if (!pTexture || !pTexture->GetGPURenderSurface()) continue;
        hr = m_pGPUDevice->SetRenderTarget(0, pTexture->GetGPURenderSurface(), 0);
        if (_SUCCEEDED(hr)) hr = m_pGPUDevice->SetDepthStencilSurface(nullptr);
        if (_SUCCEEDED(hr)) m_pGPUDevice->ClearWithColor(D3DCLEAR_TARGET, pColor, fDepth, uiStencil);
    }

    // Everything is put back, also after a failure.
    m_uiActiveTexture = uiKeptActive;
    // A null saved target or depth surface is set back as null. The Acquire references are
    // released only after the device holds them again.
    m_pGPUDevice->SetRenderTarget(0, pKeptTarget, 0);
    m_pGPUDevice->SetDepthStencilSurface(pKeptDepth);
    if (pKeptTarget) pKeptTarget->Release();
    if (pKeptDepth) pKeptDepth->Release();
    return hr;
}

HRESULT CRenderTextureArray::BlendTextures(int idDst, int idFirst, int n, int eFormat, float fWeightSum,
                                           bool bSetSamplerStates)
{
    // The local arrays hold at most 16 sources, so a larger n is rejected.
    constexpr int maxTextures = 16;
    if (!m_pGPUDevice) return E_ABORT;
    // The fourth argument is an encoding pair: anything else has no technique to draw with.
    const int iDst = ResolveTextureId(idDst);
    const int iFirst = ResolveTextureId(idFirst);
    // The run must lie inside the array: with 8 textures, idFirst 6 and n 3 are refused.
    if (iDst < 0 || iFirst < 0 || n < 1 || n > maxTextures || iFirst + n > m_nTextures || !FXFMT_IsFormat(eFormat))
        return E_INVALIDARG;
    CRenderTexture* pDst = m_ppTexture[iDst];
    CRenderTexture* apSource[maxTextures];
    IGPUTexture* apTextures[maxTextures];
    for (int i = 0; i < n; ++i) {
        apSource[i] = m_ppTexture[iFirst + i];
        apTextures[i] = apSource[i]->GetGPUTexture();
        if (!apTextures[i]) return E_INVALIDARG;
        // Drawing from the destination's own texture needs device support for rendering to itself;
        // without it the call fails.
        if ((apSource[i] == pDst || apTextures[i] == pDst->GetGPUTexture()) &&
            !m_pGPUDevice->IsSupported_Texture_DirectoryRenderToSelfTexture())
            return E_INVALIDARG;
    }
    if (!pDst->HasDeviceResources()) return E_INVALIDARG;

    // The utility is held for the call.
    CTextureUtil* pUtil = CSingleTextureUtil::AddRef();
    if (!pUtil) return E_OUTOFMEMORY;
    if (bSetSamplerStates) pUtil->SetDefaultSamplerStates(n, D3DTEXF_POINT, D3DTADDRESS_BORDER);
    m_pGPUDevice->SetDitherEnable(TRUE);
    m_pGPUDevice->SetSRGBWriteEnable(FALSE);
    m_pGPUDevice->SetRenderStateMode(static_cast<EGPU_RENDERSTATEMODE>(0));

    VECTORT4<float> avWeight[maxTextures];
    // The weight sum is split evenly: n = 4 and a sum of 1 give each texture 0.25.
    for (int i = 0; i < n; ++i) avWeight[i] = VECTORT4<float>(fWeightSum / static_cast<float>(n));
    // The texture coordinates cover only the destination's used width and height.
    const float u = pDst->GetTexCoordU(static_cast<float>(pDst->GetWidth()));
    const float v = pDst->GetTexCoordV(static_cast<float>(pDst->GetHeight()));
    for (int i = 0; i < n; ++i) apTextures[i]->SetSamplerFilterMode(EGPUSSF_FILTER_POINT);
    // Binds the destination without depth or clear; it also becomes the active texture.
    HRESULT hr = SetRenderTarget(iDst, false, 0, nullptr, 1.0f, 0, 0, 0, 0);
    int nTechSamples = n;
    if (_SUCCEEDED(hr) && !m_pGPUDevice->IsSupported_ShaderModel3()) {
        while (nTechSamples >= 1 && !pUtil->GetHandle_tech_MadTn_Sn(nTechSamples, eFormat)) --nTechSamples;
        PFX_ASSERT(nTechSamples);
        if (nTechSamples > 0 && nTechSamples < n) {
            // Fewer textures carry the whole weight.
            const float fScale = static_cast<float>(n) / static_cast<float>(nTechSamples);
            // The remaining weights are raised to keep the sum. With 4 textures of 0.25 and a
            // 3-sample technique, each of the first three gets 0.25 * 4 / 3, about 0.333.
            for (int i = 0; i < nTechSamples; ++i) avWeight[i] *= fScale;
        }
    }
    if (_SUCCEEDED(hr))
        hr = pUtil->DrawRectGPU_MadTn(0.0f, 0.0f, static_cast<float>(pDst->GetWidth()),
                                      static_cast<float>(pDst->GetHeight()), 0.0f, 0.0f, u, v, nTechSamples, apTextures,
                                      avWeight, eFormat, FXDRAW_QUAD);
    // The draw sampled with point filtering; afterwards the device samplers and the textures are
    // set back to linear, also after a failed draw.
    for (int i = 0; i < n; ++i) {
        m_pGPUDevice->SetSamplerFilter(static_cast<uint32_t>(i), D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE);
        apTextures[i]->SetSamplerFilterMode(EGPUSSF_FILTER_LINEAR);
    }
    CSingleTextureUtil::Release();
    return hr;
}

} // namespace PPFX
