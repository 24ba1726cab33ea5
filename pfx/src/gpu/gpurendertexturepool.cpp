/*
 * Lends out render textures from a list of reference entries, each holding a texture and whether
 * the pool created it. AllocateTextures reuses listed textures whose permission is set and that
 * match size, format and masked flags, and creates, initializes and lists the rest as pool-owned.
 * Callers hand textures back through ReleaseTextures, which deletes an entry once its release
 * count reaches zero. AddTexture lists textures made elsewhere and takes a reference on them.
 * Device setup and teardown reach only pool-owned textures, and ReleaseSystemObjects drops the
 * pool's reference on every entry and empties the list.
 */
#include "gpu/gpurendertexturepool.h"

#include <cstdio>

namespace PPFX {

CRenderTexturePool* CRenderTexturePool::Create(const char* pszFile, int iLine, const char* pszInstanceName)
{
    void* pMemory = gpCurrentMemoryAllocator->Alloc(sizeof(CRenderTexturePool), pszFile, iLine, pszInstanceName);
    return pMemory ? ::new (pMemory) CRenderTexturePool(pszInstanceName) : nullptr;
}

CRenderTexturePool::CRenderTexturePool(const char* pszInstanceName) : CGPUResourceManage(nullptr)
{
    SetInstanceName("CRenderTexturePool", pszInstanceName);
}

CRenderTexturePool::~CRenderTexturePool()
{
    UninitializeAll();
}

// A null texture never matches; flags are compared only under uiFlagMask, so a mask of 0 ignores
// flags and matches on width, height and format alone.
bool CRenderTexturePool::IsMatchingTexture(const CRenderTexture* pTexture, uint32_t uiWidth, uint32_t uiHeight,
                                           EGPU_FORMAT eFormat, uint32_t uiFlags, uint32_t uiFlagMask)
{
    return pTexture && pTexture->GetWidth() == uiWidth && pTexture->GetHeight() == uiHeight &&
        pTexture->GetFormat() == eFormat && (pTexture->RefInitParam().m_uiFlags & uiFlagMask) == (uiFlags & uiFlagMask);
}

// Returns 1 when the texture had to be created and 0 when a listed one was reused.
int CRenderTexturePool::AllocateTexture(CRenderTexture** ppTexture, uint32_t uiWidth, uint32_t uiHeight,
                                        EGPU_FORMAT eFormat, bool bShared, uint32_t uiFlags, uint32_t uiFlagMask,
                                        HRESULT* phrResult)
{
    return AllocateTextures(1, ppTexture, uiWidth, uiHeight, eFormat, bShared, uiFlags, uiFlagMask, phrResult);
}

// Returns nTextures minus the shared count, even when apTextures is null and nothing is created,
// or when a creation fails; phrResult carries the first failure.
int CRenderTexturePool::AllocateTextures(int nTextures, CRenderTexture** apTextures, uint32_t uiWidth,
                                         uint32_t uiHeight, EGPU_FORMAT eFormat, bool bShared, uint32_t uiFlags,
                                         uint32_t uiFlagMask, HRESULT* phrResult)
{
    if (phrResult) *phrResult = S_OK;
    // A zero or negative count leaves phrResult at S_OK and returns 0.
    if (nTextures <= 0) return 0;
    CRenderTexture** apAllocTexture = PFX_NEW_ARRAY(CRenderTexture*, static_cast<uint32_t>(nTextures));
    if (!apAllocTexture) {
        if (phrResult) *phrResult = E_OUTOFMEMORY;
        return 0;
    }
    for (int i = 0; i < nTextures; ++i) apAllocTexture[i] = nullptr;
    int nSharedTextures = 0;
    if (bShared) {
        // Matches fill the front slots in list order, and each entry is visited once, so one call
        // never hands out the same texture twice; textures created with bShared false get no
        // permission and are never picked here.
        for (int r = 0; r < m_listReference.size() && nSharedTextures < nTextures; ++r) {
            CRenderTexture* pTexture = m_listReference[r]->m_pRenderTexture;
            if (!pTexture || !pTexture->GetPermission() ||
                !IsMatchingTexture(pTexture, uiWidth, uiHeight, eFormat, uiFlags, uiFlagMask))
                continue;
            PFX_ASSERT(!apAllocTexture[nSharedTextures]);
            apAllocTexture[nSharedTextures++] = pTexture;
        }
    }
    const int nGenerated = nTextures - nSharedTextures;
    if (apTextures) {
        for (int i = 0; i < nTextures; ++i) {
            CRenderTexture* pTexture = apAllocTexture[i];
            if (pTexture) {
                // A reused texture gains one reference for this caller, which ReleaseTextures
                // later gives back.
                pTexture->AddRef();
                apTextures[i] = pTexture;
                continue;
            }
            // The slot index names the texture, e.g. "2" for the third slot.
            char szName[16];
            std::snprintf(szName, sizeof(szName), "%d", i);
            pTexture = CRenderTexture::Create(__FILE__, __LINE__, szName);
            HRESULT hr = pTexture ? S_OK : E_OUTOFMEMORY;
            CRenderTextureReference* pReference = nullptr;
            if (pTexture) {
                pTexture->SetPermission(bShared);
                // Created textures always get one level, no multisampling and no resolve format.
                hr = pTexture->Initialize(uiWidth, uiHeight, eFormat, uiFlags, 1, GPUMULTISAMPLE_NONE, 0,
                                          GPUFMT_UNKNOWN);
                // Without a device the texture stays device-less until the pool's InitializeDevice
                // reaches it, which it does because the entry is pool-owned.
                if (_SUCCEEDED(hr) && m_pGPUDevice) hr = pTexture->InitializeDevice(m_pGPUDevice);
                if (_SUCCEEDED(hr)) {
                    pReference = PFX_NEW("CRenderTextureReference") CRenderTextureReference{true, pTexture};
                    if (!pReference || !m_listReference.PushBack(pReference)) hr = E_OUTOFMEMORY;
                }
            }
            if (_FAILED(hr)) {
                // Nothing half-made is handed out: the entry stays null and the failure goes to the caller.
                PFX_DELETE(pReference);
                if (pTexture) pTexture->Release();
                pTexture = nullptr;
                // Only the first failure is kept; later slots are still attempted.
                if (phrResult && _SUCCEEDED(*phrResult)) *phrResult = hr;
            }
            apTextures[i] = pTexture;
        }
    }
    PFX_DELETE_ARRAY(apAllocTexture);
    PFX_TRACE(1, "CRenderTexturePool::AllocateTextures(): Shared: %d, Generated: %d %s\n", nSharedTextures, nGenerated,
              GetName());
    return nGenerated;
}

// Each array slot holding an entry's texture releases one reference; once a release returns zero
// the entry is deleted and the remaining slots skip it; returns the number of entries deleted.
int CRenderTexturePool::ReleaseTextures(int nTextures, CRenderTexture* const* apTextures)
{
    if (nTextures <= 0 || !apTextures) return 0;
    int nDestroyed = 0;
    for (int r = 0; r < m_listReference.size();) {
        CRenderTextureReference* pReference = m_listReference[r];
        bool bGone = false;
        for (int i = 0; i < nTextures && !bGone; ++i) {
            if (!apTextures[i] || apTextures[i] != pReference->m_pRenderTexture) continue;
            if (pReference->m_pRenderTexture->Release() == 0) bGone = true;
        }
        if (bGone) {
            pReference->m_pRenderTexture = nullptr;
            PFX_DELETE(pReference);
            // The index is not advanced, because Erase moves the next entry into slot r.
            m_listReference.Erase(r);
            ++nDestroyed;
        } else {
            ++r;
        }
    }
    return nDestroyed;
}

int CRenderTexturePool::ReleaseTexture(CRenderTexture* pTexture)
{
    return ReleaseTextures(1, &pTexture);
}

// bFront puts the texture at index 0, so a shared search in AllocateTextures finds it first. The
// entry is not pool-owned, so device setup and teardown leave it alone.
HRESULT CRenderTexturePool::AddTexture(CRenderTexture* pTexture, bool bFront)
{
    if (!pTexture) return E_INVALIDARG;
    CRenderTextureReference* pReference = PFX_NEW("CRenderTextureReference") CRenderTextureReference{false, pTexture};
    if (!pReference) return E_OUTOFMEMORY;
    if (!m_listReference.Insert(bFront ? 0 : m_listReference.size(), pReference)) {
        PFX_DELETE(pReference);
        return E_OUTOFMEMORY;
    }
    // The reference is taken only after the insert succeeds, so a failed insert leaves the count
    // untouched.
    pTexture->AddRef();
    return S_OK;
}

// Every listed texture is cleared even after a failure; the result is the last failure, or S_OK.
HRESULT CRenderTexturePool::ClearTextures(const VECTORT4<float>* pColor)
{
    HRESULT hrLast = S_OK;
    for (int r = 0; r < m_listReference.size(); ++r) {
        CRenderTexture* pTexture = m_listReference[r]->m_pRenderTexture;
        if (!pTexture) continue;
        const HRESULT hr = pTexture->Clear(pColor);
        if (_FAILED(hr)) hrLast = hr;
    }
    return hrLast;
}

HRESULT CRenderTexturePool::InitializeDevice(IGPUDevice* pGPUDevice)
{
    HRESULT hr = CGPUResourceManage::InitializeDevice(pGPUDevice);
    if (_FAILED(hr)) return hr;
    // With no device after the base call, there is nothing to set up.
    if (!m_pGPUDevice) return S_OK;
    HRESULT hrLast = S_OK;
    for (int r = 0; r < m_listReference.size(); ++r) {
        if (!m_listReference[r]->m_bPoolOwned || !m_listReference[r]->m_pRenderTexture) continue;
        hr = m_listReference[r]->m_pRenderTexture->InitializeDevice(m_pGPUDevice);
        if (_FAILED(hr)) hrLast = hr;
    }
    return hrLast;
}

HRESULT CRenderTexturePool::UninitializeDevice()
{
    // Textures let go of their device objects before the base class drops the device.
    for (int r = 0; r < m_listReference.size(); ++r)
        if (m_listReference[r]->m_bPoolOwned && m_listReference[r]->m_pRenderTexture)
            m_listReference[r]->m_pRenderTexture->UninitializeDevice();
    return CGPUResourceManage::UninitializeDevice();
}

HRESULT CRenderTexturePool::CheckDeviceResources()
{
    const HRESULT hr = CGPUResourceManage::CheckDeviceResources();
    // A failure from the base is passed on; any success code becomes S_OK.
    return _FAILED(hr) ? hr : S_OK;
}

HRESULT CRenderTexturePool::ReleaseSystemObjects()
{
    for (int r = 0; r < m_listReference.size(); ++r) {
        CRenderTextureReference* pReference = m_listReference[r];
        if (pReference->m_pRenderTexture) {
            // The pool drops its own reference only: a holder that still uses the texture keeps it.
            const int32_t nRefs = pReference->m_pRenderTexture->Release();
            if (pReference->m_bPoolOwned) PFX_ASSERT(!nRefs);
        }
        pReference->m_pRenderTexture = nullptr;
        PFX_DELETE(pReference);
    }
    // With the list empty, later ReleaseTextures calls find no entries and return 0.
    m_listReference.Clear();
    const HRESULT hr = CGPUResourceManage::ReleaseSystemObjects();
    return _FAILED(hr) ? hr : S_OK;
}

} // namespace PPFX
